// SPDX-License-Identifier: MIT
#include "save/save.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <direct.h>
#include <errno.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "libxpm.h"

// The length of the folder part of path: up to its last '/' (the writer's
// path has '\' turned into '/'), or past a drive's "X:" (that drive's
// current folder), or 0 for the current folder.
static size_t FolderLength(const char *path) {
    const char *slash = strrchr(path, '/');
    if (slash) return (size_t)(slash - path) + 1;
    if (((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':') return 2;
    return 0;
}

// "\\?\" paths take '\' alone as separator; writer_path.h leaves them as
// they are, so their folder is not found by '/'.
static int IsVerbatimPath(const char *path) {
    return strncmp(path, "\\\\?\\", 4) == 0;
}

int MakeSaveFolder(const SaveTarget *target, char **folder) {
    *folder = nullptr;
    if (IsVerbatimPath(target->path)) return kSaveInPlaceInstead;
    const size_t folder_len = FolderLength(target->path);
    // ".xpm-" and 16 hex digits.
    const size_t name_len = 21;
    char *made = (char *)malloc(folder_len + name_len + 1);
    if (!made) return XpmNoMemory;
    memcpy(made, target->path, folder_len);
    // No mkdtemp here: a name from the process, the thread and the clock,
    // tried again with the next value while one is taken.
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const unsigned long high =
        (unsigned long)GetCurrentProcessId() ^ ((unsigned long)GetCurrentThreadId() << 16);
    const unsigned long low = (unsigned long)now.LowPart;
    for (unsigned long tries = 0; tries < 100; tries++) {
        snprintf(made + folder_len, name_len + 1, ".xpm-%08lx%08lx", high,
                 (low + tries * 0x9e3779b9ul) & 0xfffffffful);
        if (_mkdir(made) == 0) {
            *folder = made;
            return XpmSuccess;
        }
        if (errno != EEXIST) break;
    }
    const int error = errno;
    free(made);
    // Writing in place would truncate the old file on a disk that may not
    // take the new one; any other refusal leaves the file to libXpm, which
    // opens it itself or fails as it always did.
    if (error == ENOMEM) return XpmNoMemory;
    if (error == ENOSPC) return XpmOpenFailed;
    return kSaveInPlaceInstead;
}

// Writes the file's data to the disk; 1 on success.
static int FlushToDisk(const char *file) {
    HANDLE handle =
        CreateFileA(file, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    int flushed = FlushFileBuffers(handle) != 0;
    CloseHandle(handle);
    return flushed;
}

int MoveIntoPlace(const char *file, const SaveTarget *target, int durable) {
    // Only writable targets are replaced, and the read-only attribute is the
    // one permission bit a file has here: the new file already matches.
    if (durable && !FlushToDisk(file)) return XpmOpenFailed;
    // Write-through: the move is on the disk when the call returns, which
    // is what syncing the folder does on POSIX.
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    return MoveFileExA(file, target->path, flags) ? XpmSuccess : XpmOpenFailed;
}

void RemoveSaveFolder(const char *folder, const char *file) {
    if (file) _unlink(file);
    _rmdir(folder);
}

void SyncTargetFolder(const SaveTarget *target) {
    // MOVEFILE_WRITE_THROUGH has done it; Windows has no folder to sync.
    (void)target;
}
