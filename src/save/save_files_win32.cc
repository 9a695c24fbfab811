// SPDX-License-Identifier: MIT
// The save's files through msvcrt's descriptors, always in binary mode: the
// bytes a save copies are the file's own, whatever _fmode says. They are
// opened with CreateFileW by their "\\?\" paths, so that a path past
// MAX_PATH reaches its file, and opened again for about a second while
// another program's handle is in the way.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>

#include "files/files.h"
#include "save/save_win32.h"
#include "save/windows_files.h"

static const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

static HANDLE Open(const char *path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    wchar_t *wide = WideFilePath(path);
    HANDLE file = wide ? OpenWithRetries(wide, access, share, disposition, flags) : INVALID_HANDLE_VALUE;
    free(wide);
    return file;
}

// The handle as an msvcrt descriptor, binary, or -1. _O_BINARY is said
// outright: Microsoft's msvcrt makes a descriptor without _O_TEXT binary,
// Wine's takes the mode from _fmode, which a host may have left at text,
// and a text descriptor turns "\r\n" into "\n" when read (so offsets and
// lengths no longer match the file's) and "\n" into "\r\n" when written.
static int Descriptor(HANDLE file, int flags) {
    if (file == INVALID_HANDLE_VALUE) return -1;
    const int fd = _open_osfhandle((intptr_t)file, flags | _O_BINARY);
    if (fd < 0) CloseHandle(file);
    return fd;
}

int OpenForCopying(const char *path) {
    return Descriptor(Open(path, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN),
                      _O_RDONLY);
}

int OpenForRewrite(const char *path, uint64_t device, uint64_t inode) {
    // OPEN_EXISTING, unlike msvcrt's truncating open (CREATE_ALWAYS), opens
    // hidden and system files too.
    // Shared for reading alone while the save rewrites it: another save
    // rewriting it at the same time would mix two new files, each cut to
    // its own length; that one waits, as for any holder.
    HANDLE file = Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING, 0);
    if (file == INVALID_HANDLE_VALUE) return -1;
    BY_HANDLE_FILE_INFORMATION info;
    // Another file may have taken the name meanwhile.
    if (!GetFileInformationByHandle(file, &info) || info.dwVolumeSerialNumber != device ||
        ((uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow) != inode ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(file);
        return -1;
    }
    return Descriptor(file, 0);
}

// The file takes the access list its folder gives new files: the folder of
// a save over an existing file admits the user alone
// (owner_only_access_win32.cc).
int CreatePrivateFile(const char *path) {
    return Descriptor(
        Open(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL), 0);
}

int SyncFile(int fd) {
    return _commit(fd) == 0;
}

int RenameFile(const char *from, const char *to) {
    return MoveWithRetries(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == ERROR_SUCCESS;
}

int RemoveFile(const char *path) {
    wchar_t *wide = WideFilePath(path);
    const int removed = wide && DeleteFileW(wide);
    free(wide);
    return removed;
}

int FileIdentityAt(const char *path, uint64_t *volume, uint64_t *index) {
    wchar_t *wide = WideFilePath(path);
    HANDLE file = wide ? OpenAttributes(wide, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS)
                       : INVALID_HANDLE_VALUE;
    free(wide);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : -1;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const int known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!known) return -1;
    *volume = info.dwVolumeSerialNumber;
    *index = (uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow;
    return 1;
}
