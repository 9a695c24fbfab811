// SPDX-License-Identifier: MIT
// libXpm's writer on POSIX: it would pipe ".Z" and ".gz" names through a
// compressor process (the module compresses such names itself), writes "\n"
// as it stands, and finds the base name of a path past its last '/'.
#include <string.h>

#include "libxpm.h"
#include "save/save.h"

int PathForLibXpmWriter(const char *path, const char **result, char **copy) {
    *result = path;
    *copy = nullptr;
    return XpmSuccess;
}

OutputCompression OutputCompressionOf(const char *path) {
    size_t len = strlen(path);
    if (len > 2 && strcmp(path + len - 2, ".Z") == 0) return kOutputLzw;
    if (len > 3 && strcmp(path + len - 3, ".gz") == 0) return kOutputGzip;
    return kOutputPlain;
}

int IsCompressedOutputName(const char *path) {
    return OutputCompressionOf(path) != kOutputPlain;
}

unsigned int WrittenLineEndLength() {
    return 1;
}
