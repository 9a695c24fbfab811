// SPDX-License-Identifier: MIT
// The save's paths between their narrow '/' form and the wide "\\?\" form,
// which Win32 takes past MAX_PATH and passes to the file system as it is:
// the save's paths are already absolute and normalized (GetFullPathNameW's
// or GetFinalPathNameByHandleW's, and names the save joins to them), so the
// prefix changes nothing but the length limit.
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "save/windows_files.h"

UINT FileCodePage() {
    // The number, not CP_ACP: a process whose manifest asks for UTF-8 has
    // 65001 there, and the conversion flags depend on which it is.
    return AreFileApisANSI() ? GetACP() : GetOEMCP();
}

// The flags WideCharToMultiByte takes for code_page, as its documentation
// lists them: for UTF-8 and GB18030 0 or WC_ERR_INVALID_CHARS (which
// refuses what cannot be encoded), for UTF-7, Symbol and the ISO 2022 and
// ISCII pages 0 alone; elsewhere WC_NO_BEST_FIT_CHARS, so that a character
// with no spelling is not silently turned into a similar one (which could
// name another file).
static DWORD NarrowingFlags(UINT code_page) {
    if (code_page == CP_UTF8 || code_page == 54936) return WC_ERR_INVALID_CHARS;
    const int flagless = code_page == CP_UTF7 || code_page == 42 || code_page == 50220 ||
                         code_page == 50221 || code_page == 50222 || code_page == 50225 ||
                         code_page == 50227 || code_page == 50229 ||
                         (code_page >= 57002 && code_page <= 57011);
    return flagless ? 0 : WC_NO_BEST_FIT_CHARS;
}

static int IsSeparator(char c) {
    return c == '/' || c == '\\';
}

static int IsDrive(const char *path) {
    const char letter = (char)(path[0] | 0x20);
    return letter >= 'a' && letter <= 'z' && path[1] == ':' && IsSeparator(path[2]);
}

// The wide text that stands for the first *skip bytes of path in its "\\?\"
// form.
static const wchar_t *LongPrefix(const char *path, size_t *skip) {
    *skip = 0;
    if (IsSeparator(path[0]) && IsSeparator(path[1])) {
        if (path[2] == '?' && IsSeparator(path[3])) {
            *skip = 4;
            return L"\\\\?\\";
        }
        // A device ("//./nul") keeps its own form.
        if (path[2] == '.' && IsSeparator(path[3])) return L"";
        *skip = 2;
        return L"\\\\?\\UNC\\";
    }
    // A relative path (one the code page could not spell whole) is left to
    // Win32, which resolves it against the current folder.
    return IsDrive(path) ? L"\\\\?\\" : L"";
}

wchar_t *WideFilePath(const char *path) {
    size_t skip = 0;
    const wchar_t *prefix = LongPrefix(path, &skip);
    const UINT code_page = FileCodePage();
    const int length = MultiByteToWideChar(code_page, 0, path + skip, -1, nullptr, 0);
    if (length <= 0) return nullptr;
    const size_t prefix_length = wcslen(prefix);
    wchar_t *wide = (wchar_t *)malloc((prefix_length + (size_t)length) * sizeof(wchar_t));
    if (!wide) return nullptr;
    memcpy(wide, prefix, prefix_length * sizeof(wchar_t));
    if (MultiByteToWideChar(code_page, 0, path + skip, -1, wide + prefix_length, length) != length) {
        free(wide);
        return nullptr;
    }
    for (wchar_t *p = wide + prefix_length; *p; p++) {
        if (*p == L'/') *p = L'\\';
    }
    return wide;
}

wchar_t *WideFolderPath(const char *folder) {
    wchar_t *wide = WideFilePath(folder);
    const size_t length = wide ? wcslen(wide) : 0;
    // "\\?\C:" is the volume itself; its root folder is "\\?\C:\".
    if (length < 2 || wide[length - 1] != L':') return wide;
    wchar_t *root = (wchar_t *)realloc(wide, (length + 2) * sizeof(wchar_t));
    if (!root) {
        free(wide);
        return nullptr;
    }
    root[length] = L'\\';
    root[length + 1] = L'\0';
    return root;
}

char *SavePathFromWide(const wchar_t *path) {
    const wchar_t *rest = path;
    const char *prefix = "";
    if (wcsncmp(path, L"\\\\?\\UNC\\", 8) == 0) {
        rest = path + 8;
        prefix = "//";
    } else if (wcsncmp(path, L"\\\\?\\", 4) == 0) {
        rest = path + 4;
        const wchar_t letter = (wchar_t)(rest[0] | 0x20);
        // A volume named by its GUID has no other form.
        if (!(letter >= L'a' && letter <= L'z' && rest[1] == L':' && rest[2] == L'\\')) prefix = "//?/";
    }
    // '\' turns into '/' before the text is narrowed: in a double-byte code
    // page the byte '\' is also the second half of many characters.
    wchar_t *slashed = _wcsdup(rest);
    if (!slashed) return nullptr;
    for (wchar_t *p = slashed; *p; p++) {
        if (*p == L'\\') *p = L'/';
    }
    const UINT code_page = FileCodePage();
    const DWORD flags = NarrowingFlags(code_page);
    // UTF-7 and UTF-8 take no default character (the call fails when given
    // one to report); UTF-8 fails on what it cannot encode instead.
    BOOL lossy = FALSE;
    BOOL *lossy_out = code_page == CP_UTF8 || code_page == CP_UTF7 ? nullptr : &lossy;
    const int length = WideCharToMultiByte(code_page, flags, slashed, -1, nullptr, 0, nullptr, lossy_out);
    char *narrow = nullptr;
    const size_t prefix_length = strlen(prefix);
    if (length > 0 && !lossy) narrow = (char *)malloc(prefix_length + (size_t)length);
    if (narrow) {
        memcpy(narrow, prefix, prefix_length);
        if (WideCharToMultiByte(code_page, flags, slashed, -1, narrow + prefix_length, length, nullptr,
                                lossy_out) != length ||
            lossy) {
            free(narrow);
            narrow = nullptr;
        }
    }
    free(slashed);
    return narrow;
}

size_t WideLength(const char *path) {
    const int length = MultiByteToWideChar(FileCodePage(), 0, path, -1, nullptr, 0);
    return length > 0 ? (size_t)length - 1 : strlen(path);
}
