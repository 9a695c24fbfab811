// SPDX-License-Identifier: MIT
// The save's private folder on Windows: a folder of its own beside the
// target, named from the process, the thread and the clock.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <direct.h>
#include <errno.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "libxpm.h"
#include "save/save.h"

// The length of the folder part of path: up to its last '/' (the writer's
// path has '\' turned into '/'), or past a drive's "X:" (that drive's
// current folder), or 0 for the current folder.
static size_t FolderLength(const char *path) {
    const char *slash = strrchr(path, '/');
    if (slash) return (size_t)(slash - path) + 1;
    if (((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':') return 2;
    return 0;
}

// "\\?\" paths take '\' alone as separator; PathForLibXpmWriter leaves
// them as they are, so their folder is not found by '/'.
static int IsVerbatimPath(const char *path) {
    return strncmp(path, "\\\\?\\", 4) == 0;
}

static int MakeFolderBeside(const SaveTarget *target, char **folder) {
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

int OpenSaveFolder(const SaveTarget *target, const char *path, SaveFolder *folder) {
    memset(folder, 0, sizeof *folder);
    folder->name = TamedFileName(path);
    if (!folder->name) return XpmNoMemory;
    if (folder->name[0] == '\0') return kSaveInPlaceInstead;
    int status = MakeFolderBeside(target, &folder->path);
    if (status != XpmSuccess) return status;
    folder->beside = 1;
    folder->file = JoinPath(folder->path, folder->name);
    return folder->file ? XpmSuccess : XpmNoMemory;
}

char *SaveFolderPath(const SaveFolder *folder, const char *name) {
    return JoinPath(folder->path, name);
}

void CloseSaveFolder(SaveFolder *folder) {
    if (folder->path && !folder->keep) {
        char *pattern = JoinPath(folder->path, "*");
        WIN32_FIND_DATAA found;
        HANDLE search = pattern ? FindFirstFileA(pattern, &found) : INVALID_HANDLE_VALUE;
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
                char *file = JoinPath(folder->path, found.cFileName);
                if (file) (void)DeleteFileA(file);
                free(file);
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
        free(pattern);
        (void)RemoveDirectoryA(folder->path);
    }
    free(folder->file);
    free(folder->path);
    free(folder->name);
    memset(folder, 0, sizeof *folder);
}
