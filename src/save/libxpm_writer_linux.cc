// SPDX-License-Identifier: MIT
// libXpm's writer on Linux: it would pipe ".Z" and ".gz" names through a
// compressor process (the module compresses such names itself), and writes
// "\n" as it stands.
#include <string.h>

#include "save/save.h"

OutputCompression OutputCompressionOf(const char *path) {
    size_t len = strlen(path);
    if (len > 2 && strcmp(path + len - 2, ".Z") == 0) return kOutputLzw;
    if (len > 3 && strcmp(path + len - 3, ".gz") == 0) return kOutputGzip;
    return kOutputPlain;
}

unsigned int WrittenLineEndLength() {
    return 1;
}
