// SPDX-License-Identifier: MIT
// libXpm's writer on POSIX: it pipes ".Z" and ".gz" names through a
// compressor, writes "\n" as it stands, and finds the base name of a path
// past its last '/'.
#include <string.h>

#include "libxpm.h"
#include "save/save.h"

int PathForLibXpmWriter(const char *path, const char **result, char **copy) {
    *result = path;
    *copy = nullptr;
    return XpmSuccess;
}

int IsCompressedOutputName(const char *path) {
    size_t len = strlen(path);
    return (len > 2 && strcmp(path + len - 2, ".Z") == 0) || (len > 3 && strcmp(path + len - 3, ".gz") == 0);
}

unsigned int WrittenLineEndLength() {
    return 1;
}
