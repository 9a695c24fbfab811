// SPDX-License-Identifier: MIT
// Moving the new file over the target on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "libxpm.h"
#include "save/save.h"

// Writes the file's data to the disk; 1 on success.
static int FlushToDisk(const char *file) {
    HANDLE handle =
        CreateFileA(file, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    int flushed = FlushFileBuffers(handle) != 0;
    CloseHandle(handle);
    return flushed;
}

int MoveIntoPlace(const SaveFolder *folder, const SaveTarget *target, int durable) {
    // Only writable targets are replaced, and the read-only attribute is the
    // one permission bit a file has here: the new file already matches.
    if (durable && !FlushToDisk(folder->file)) return XpmOpenFailed;
    // Write-through: the move is on the disk when the call returns, which
    // is what syncing the folder does on POSIX.
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    return MoveFileExA(folder->file, target->path, flags) ? XpmSuccess : XpmOpenFailed;
}

void SyncTargetFolder(const SaveFolder *folder, const SaveTarget *target) {
    // MOVEFILE_WRITE_THROUGH has done it; Windows has no folder to sync.
    (void)folder;
    (void)target;
}
