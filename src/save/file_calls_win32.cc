// SPDX-License-Identifier: MIT
// The save's opens and moves as other programs' handles allow them: tried
// again for about a second, with pauses that start short (most holders let
// go within milliseconds) and grow to a few tens of milliseconds; or opened
// for attributes alone, which no sharing stands in the way of.
#include <stdlib.h>

#include "save/windows_files.h"

static const ULONGLONG kRetryMs = 1000;
static const DWORD kFirstPauseMs = 2, kLongestPauseMs = 50;

void StartSharingRetry(SharingRetry *retry) {
    retry->deadline = GetTickCount64() + kRetryMs;
    retry->pause = kFirstPauseMs;
}

int IsSharingError(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

int PauseBeforeRetry(SharingRetry *retry) {
    const ULONGLONG now = GetTickCount64();
    if (now >= retry->deadline) return 0;
    const ULONGLONG left = retry->deadline - now;
    Sleep(left < retry->pause ? (DWORD)left : retry->pause);
    retry->pause = retry->pause * 2 > kLongestPauseMs ? kLongestPauseMs : retry->pause * 2;
    return 1;
}

DWORD MoveWithRetries(const char *from, const char *to, DWORD flags) {
    wchar_t *wide_from = WideFilePath(from);
    wchar_t *wide_to = wide_from ? WideFilePath(to) : nullptr;
    DWORD error = ERROR_NOT_ENOUGH_MEMORY;
    if (wide_to) {
        SharingRetry retry;
        StartSharingRetry(&retry);
        for (;;) {
            if (MoveFileExW(wide_from, wide_to, flags)) {
                error = ERROR_SUCCESS;
                break;
            }
            error = GetLastError();
            // The name of a file that is open, even with FILE_SHARE_DELETE,
            // cannot be taken over: MoveFileEx meets it as ERROR_ACCESS_DENIED.
            if (!(IsSharingError(error) || error == ERROR_ACCESS_DENIED) || !PauseBeforeRetry(&retry)) break;
        }
    }
    free(wide_to);
    free(wide_from);
    return error;
}

HANDLE OpenWithRetries(const wchar_t *path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    SharingRetry retry;
    StartSharingRetry(&retry);
    HANDLE file;
    while ((file = CreateFileW(path, access, share, nullptr, disposition, flags, nullptr)) ==
               INVALID_HANDLE_VALUE &&
           IsSharingError(GetLastError()) && PauseBeforeRetry(&retry)) {
    }
    return file;
}

HANDLE OpenAttributes(const wchar_t *path, DWORD flags) {
    return CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, flags, nullptr);
}

wchar_t *FinalPathOf(HANDLE handle) {
    const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    const DWORD size = GetFinalPathNameByHandleW(handle, nullptr, 0, flags);
    wchar_t *path = size ? (wchar_t *)malloc(size * sizeof(wchar_t)) : nullptr;
    const DWORD got = path ? GetFinalPathNameByHandleW(handle, path, size, flags) : 0;
    if (path && (got == 0 || got >= size)) {
        free(path);
        path = nullptr;
    }
    return path;
}
