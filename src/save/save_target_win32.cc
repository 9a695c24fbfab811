// SPDX-License-Identifier: MIT
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>

#include "libxpm.h"
#include "save/save.h"

// Attributes a file made anew would not have: a move would drop them, so
// such a file is rewritten in place. A reparse point (a symbolic link or a
// junction) is left to libXpm, whose open follows it and keeps the link.
static const DWORD kAttributesARenameLoses = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                             FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_ENCRYPTED |
                                             FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_REPARSE_POINT;

// The number of names the file has (0 when it cannot be told), and which
// file it is: its volume's serial number and its index there.
static DWORD LinkCount(const char *path, SaveTarget *target) {
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info;
    DWORD links = 0;
    if (GetFileInformationByHandle(file, &info)) {
        links = info.nNumberOfLinks;
        target->device = info.dwVolumeSerialNumber;
        target->inode = (uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow;
    }
    CloseHandle(file);
    return links;
}

int ExamineSaveTarget(const char *path, SaveTarget *target) {
    memset(target, 0, sizeof *target);
    target->kind = kTargetOther;
    target->path = strdup(path);
    if (!target->path) return XpmNoMemory;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) target->kind = kTargetMissing;
        return XpmSuccess;
    }
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return XpmSuccess;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return XpmSuccess;
    target->kind = kTargetRegular;
    target->size = (uint64_t)data.nFileSizeHigh << 32 | data.nFileSizeLow;
    // The one permission bit a Windows file has; MoveIntoPlace needs none
    // (only writable files are replaced), it is kept for the record.
    target->mode = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444u : 0666u;
    DWORD links = LinkCount(path, target);
    // A count that cannot be read is taken as more than one: in place is
    // what a save did before, a rename might split a link.
    target->more_links = links != 1;
    target->rename_loses = (data.dwFileAttributes & kAttributesARenameLoses) != 0;
    target->writable = !(data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) && _access(path, 2) == 0;
    return XpmSuccess;
}

void ReleaseSaveTarget(SaveTarget *target) {
    free(target->path);
    target->path = nullptr;
}
