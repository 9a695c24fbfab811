// SPDX-License-Identifier: MIT
// libXpm built for Windows has no compressor pipes: every name, ".gz" and
// ".Z" ones included, is written as plain text and checked like any other,
// so a save here never compresses.
#include "libxpm.h"
#include "save/save.h"

char *PlainTextPath(const char *) {
    return nullptr;
}

int CompressSavedFile(const char *, const char *, int) {
    return XpmOpenFailed;
}

int MakePlainTextFolder(char **folder) {
    *folder = nullptr;
    return XpmOpenFailed;
}
