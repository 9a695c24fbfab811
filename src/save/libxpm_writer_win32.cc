// SPDX-License-Identifier: MIT
// libXpm's writer on Windows: built without pipes, it writes every name as
// plain text; it opens its output with _open and fdopen(fd, "w"), neither
// naming a mode, so msvcrt's _fmode decides between text and binary; and it
// finds the base name of a path past its last '/' only.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>

#include "libxpm.h"
#include "save/save.h"

// msvcrt hands narrow paths to CreateFileA, which reads them in this code
// page; in a double-byte one (Shift-JIS, GBK, Big5) the byte '\' is also the
// second half of many characters and must stay as it is.
static UINT PathCodePage() {
    return AreFileApisANSI() ? CP_ACP : CP_OEMCP;
}

// Windows takes '/' for '\' in every path but one written "\\?\...", where
// the rest goes to the file system unparsed and '/' would be part of a name.
int PathForLibXpmWriter(const char *path, const char **result, char **copy) {
    *result = path;
    *copy = nullptr;
    if (strncmp(path, "\\\\?\\", 4) == 0) return XpmSuccess;
    char *slashed = strdup(path);
    if (!slashed) return XpmNoMemory;
    const UINT code_page = PathCodePage();
    for (char *p = slashed; *p; p++) {
        if (IsDBCSLeadByteEx(code_page, (BYTE)*p) && p[1] != '\0') {
            p++;
        } else if (*p == '\\') {
            *p = '/';
        }
    }
    *result = slashed;
    *copy = slashed;
    return XpmSuccess;
}

OutputCompression OutputCompressionOf(const char *) {
    return kOutputPlain;
}

int IsCompressedOutputName(const char *) {
    return 0;
}

// msvcrt opens in text mode unless _fmode is exactly _O_BINARY.
unsigned int WrittenLineEndLength() {
    return _fmode == _O_BINARY ? 1 : 2;
}
