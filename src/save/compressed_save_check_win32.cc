// SPDX-License-Identifier: MIT
// libXpm built for Windows has no compressor pipes: every name, ".gz" and
// ".Z" ones included, is written as plain text and checked like any other.
#include "save/save.h"

int WaitForCompressedFile(const char *path, const XpmImage *xpm, int private_file) {
    (void)private_file;
    return CheckSavedFile(path, xpm);
}
