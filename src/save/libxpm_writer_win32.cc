// SPDX-License-Identifier: MIT
// libXpm's writer on Windows: built without pipes, it writes every name as
// plain text; it opens its output with _open and fdopen(fd, "w"), neither
// naming a mode, so msvcrt's _fmode decides between text and binary; and it
// finds the base name of a path past its last '/' only.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "libxpm.h"
#include "save/save_win32.h"
#include "save/windows_files.h"

// The host's path with '\' turned into '/', byte by byte: for a path whose
// absolute form the code page cannot spell (a relative path in a current
// folder with other characters), which Windows then resolves itself. In a
// double-byte code page (Shift-JIS, GBK, Big5) the byte '\' is also the
// second half of many characters and stays as it is there.
static char *Slashed(const char *path) {
    char *slashed = strdup(path);
    if (!slashed) return nullptr;
    const UINT code_page = FileCodePage();
    for (char *p = slashed; *p; p++) {
        if (IsDBCSLeadByteEx(code_page, (BYTE)*p) && p[1] != '\0') {
            p++;
        } else if (*p == '\\') {
            *p = '/';
        }
    }
    return slashed;
}

// GetFullPathNameW's form of path (from malloc), or NULL.
static wchar_t *FullPath(const wchar_t *path) {
    const DWORD size = GetFullPathNameW(path, 0, nullptr, nullptr);
    wchar_t *full = size ? (wchar_t *)malloc(size * sizeof(wchar_t)) : nullptr;
    if (full && GetFullPathNameW(path, size, full, nullptr) >= size) {
        free(full);
        full = nullptr;
    }
    return full;
}

// 1 when a "\\?\" path names only what its plain form names too: no
// trailing dot or space, no "." or "..", no reserved device name in it,
// which only the "\\?\" form reaches.
static int IsPlainInDisguise(const wchar_t *verbatim) {
    const wchar_t *rest = verbatim + 4;
    wchar_t *plain = nullptr;
    if (wcsncmp(rest, L"UNC\\", 4) == 0) {
        plain = (wchar_t *)malloc((wcslen(rest) + 1) * sizeof(wchar_t));
        if (plain) {
            plain[0] = L'\\';
            memcpy(plain + 1, rest + 3, (wcslen(rest + 3) + 1) * sizeof(wchar_t));
        }
    } else if (rest[0] && rest[1] == L':' && rest[2] == L'\\') {
        plain = _wcsdup(rest);
    }
    wchar_t *full = plain ? FullPath(plain) : nullptr;
    const int same = full && wcscmp(full, plain) == 0;
    free(full);
    free(plain);
    return same;
}

// The host's path made absolute exactly as CreateFileA makes it
// (GetFullPathNameW: the current folder or the current drive's root put in
// front, "." and ".." resolved, trailing dots and spaces dropped), in the
// save's form; a "\\?\" path as it stands. NULL, with *no_memory set when
// that is why, or *literal for a "\\?\" path that names what its plain form
// cannot.
static char *AbsolutePath(const char *path, int *no_memory, int *literal) {
    *no_memory = *literal = 0;
    const int length = MultiByteToWideChar(FileCodePage(), 0, path, -1, nullptr, 0);
    if (length <= 0) return nullptr;
    wchar_t *wide = (wchar_t *)malloc((size_t)length * sizeof(wchar_t));
    wchar_t *full = nullptr;
    char *absolute = nullptr;
    if (wide && MultiByteToWideChar(FileCodePage(), 0, path, -1, wide, length) == length) {
        if (wcsncmp(wide, L"\\\\?\\", 4) == 0) {
            *literal = !IsPlainInDisguise(wide) && (wide[5] == L':' || wcsncmp(wide + 4, L"UNC\\", 4) == 0);
            if (!*literal) absolute = SavePathFromWide(wide);
        } else {
            full = FullPath(wide);
            if (full) absolute = SavePathFromWide(full);
        }
    }
    if (!wide) *no_memory = 1;
    free(full);
    free(wide);
    return absolute;
}

int PathForLibXpmWriter(const char *path, const char **result, char **copy) {
    *result = path;
    *copy = nullptr;
    int no_memory = 0, literal = 0;
    char *spelled = AbsolutePath(path, &no_memory, &literal);
    // A "\\?\" path with a name only that form reaches goes to libXpm as it
    // is (ExamineSaveTarget leaves it to libXpm's own open).
    if (literal) return XpmSuccess;
    if (!spelled && !no_memory) spelled = Slashed(path);
    if (!spelled) return XpmNoMemory;
    *result = spelled;
    *copy = spelled;
    return XpmSuccess;
}

// msvcrt opens in text mode unless _fmode is exactly _O_BINARY.
unsigned int WrittenLineEndLength() {
    return _fmode == _O_BINARY ? 1 : 2;
}
