// SPDX-License-Identifier: MIT
// Putting the new file in the target's place on Windows.
//
// ReplaceFileW gives the new file what decides who may read the old one and
// what it is (its access list, attributes, alternate streams, creation
// time, compression, encryption), but it is no single rename: it moves the
// old file's name away and the new file in, and a save killed or failing
// between the two would leave no file at the target's name. So it works on
// a second name of the old file, a hard link in the save's folder: it
// replaces that, and the new file, with all of the old one's, is then
// renamed over the target by MoveFileExW, which swaps the name at once.
// The target's name always holds the old file or the new one.
//
// REPLACEFILE_WRITE_THROUGH is documented as not supported, so nothing
// here waits on ReplaceFileW for the disk: the new file's data is flushed
// first (FlushFileBuffers), and the rename that counts is made with
// MOVEFILE_WRITE_THROUGH.
#include <stdlib.h>
#include <string.h>

#include "libxpm.h"
#include "files/files.h"
#include "save/save_win32.h"
#include "save/windows_files.h"

// The attributes a file's owner gives it; ReplaceFileW keeps them too, the
// new file gets them first so that they hold wherever it does not.
static const DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Gives the new file the old one's attributes and creation time, and
// writes its data to the disk when durable is set. 1 on success.
static int TakeAttributes(const wchar_t *new_file, const wchar_t *target, int durable) {
    WIN32_FILE_ATTRIBUTE_DATA old;
    if (!GetFileAttributesExW(target, GetFileExInfoStandard, &old)) return 0;
    // A virus scanner may be reading the new file.
    HANDLE file = OpenWithRetries(new_file, GENERIC_WRITE | FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE) return 0;
    FILE_BASIC_INFO basic;
    memset(&basic, 0, sizeof basic);
    basic.CreationTime.LowPart = old.ftCreationTime.dwLowDateTime;
    basic.CreationTime.HighPart = (LONG)old.ftCreationTime.dwHighDateTime;
    // New content: the archive bit says it is not backed up yet.
    basic.FileAttributes = (old.dwFileAttributes & kKeptAttributes) | FILE_ATTRIBUTE_ARCHIVE;
    int done = SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
    if (done && durable) done = FlushFileBuffers(file) != 0;
    CloseHandle(file);
    return done;
}

// 1 when the volume of the file at wide keeps access lists, or cannot tell.
static int KeepsAccessLists(const wchar_t *wide) {
    HANDLE file = OpenAttributes(wide, 0);
    DWORD flags = FILE_PERSISTENT_ACLS;
    if (file != INVALID_HANDLE_VALUE) {
        (void)GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0);
        CloseHandle(file);
    }
    return (flags & FILE_PERSISTENT_ACLS) != 0;
}

// Gives the new file the target's access list exactly as it stands, the
// entries it inherited from its folder marked as such: the low-level call
// applies no inheritance, so nothing comes from the save's folder, and a
// rename keeps a file's descriptor. 1 on success, also where the volume
// keeps no access lists.
static int TakeAccessList(const wchar_t *new_file, const wchar_t *target) {
    if (!KeepsAccessLists(new_file)) return 1;
    HANDLE old = CreateFileW(target, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (old == INVALID_HANDLE_VALUE) return 0;
    DWORD size = 0;
    (void)GetKernelObjectSecurity(old, DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    PSECURITY_DESCRIPTOR descriptor = size ? malloc(size) : nullptr;
    int done = descriptor && GetKernelObjectSecurity(old, DACL_SECURITY_INFORMATION, descriptor, size, &size);
    CloseHandle(old);
    if (done) {
        HANDLE file = CreateFileW(new_file, WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        done = file != INVALID_HANDLE_VALUE &&
               SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, descriptor);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    free(descriptor);
    return done;
}

// 1 when the file at wide (path, in the save's form) is the target
// examined, or another file of the user's.
static int IsFileReplaced(const wchar_t *wide, const char *path, const SaveTarget *target) {
    uint64_t volume = 0, index = 0;
    if (FileIdentityAt(path, &volume, &index) != 1) return 0;
    if (volume == target->device && index == target->inode) return 1;
    HANDLE file = CreateFileW(wide, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    const int owned = OwnedByUser(file);
    CloseHandle(file);
    return owned;
}

// Waits while another program holds the old file without sharing its
// deletion: no name of the file can go meanwhile, neither the target's nor
// the second one a replace makes. 1 when it may be renamed now.
static int WaitUntilRenamable(const wchar_t *target) {
    SharingRetry retry;
    StartSharingRetry(&retry);
    for (;;) {
        HANDLE file = CreateFileW(target, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return 1;
        }
        if (!IsSharingError(GetLastError()) || !PauseBeforeRetry(&retry)) return 0;
    }
}

// ReplaceFileW(replaced, replacement, backup), tried again while another
// program holds the old file. With a backup name every failure leaves the
// replaced file's own name or the backup's on it, and both are in the
// save's folder. 1 on success.
static int ReplaceWithRetries(const wchar_t *replaced, const wchar_t *replacement, const wchar_t *backup) {
    SharingRetry retry;
    StartSharingRetry(&retry);
    for (;;) {
        // No REPLACEFILE_IGNORE_*_ERRORS: a DACL that cannot be carried over
        // fails the save rather than leave the new file the folder's.
        if (ReplaceFileW(replaced, replacement, backup, 0, nullptr, nullptr)) return 1;
        const DWORD error = GetLastError();
        // ERROR_UNABLE_TO_REMOVE_REPLACED and ERROR_UNABLE_TO_MOVE_REPLACEMENT
        // leave both files where they were (a backup name was given); what
        // held them may let go. After ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 the
        // link has become the backup, and there is nothing to try again.
        const int transient = IsSharingError(error) || error == ERROR_ACCESS_DENIED ||
                              error == ERROR_UNABLE_TO_REMOVE_REPLACED ||
                              error == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
        if (!transient || !PauseBeforeRetry(&retry)) return 0;
    }
}

// A cloud file replaced by ReplaceFileW on its own name, which gives the
// new file the old one's identity for the sync engine. That is no single
// rename: when ReplaceFileW stops after moving the old file to the backup
// name (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2), the old file goes back.
// XpmSuccess or XpmOpenFailed.
static int ReplaceCloudFile(const wchar_t *target, const wchar_t *new_file, const wchar_t *backup,
                            const char *backup_path, const char *target_path) {
    if (ReplaceWithRetries(target, new_file, backup)) return XpmSuccess;
    uint64_t volume, index;
    if (GetFileAttributesW(target) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND &&
        FileIdentityAt(backup_path, &volume, &index) == 1) {
        (void)MoveWithRetries(backup_path, target_path, MOVEFILE_WRITE_THROUGH);
    }
    return XpmOpenFailed;
}

// Replaces the existing target with the new file at new_path, in the save's
// folder beside it.
static int ReplaceTarget(const SaveFolder *folder, const char *new_path, const SaveTarget *target,
                         int durable) {
    char *link = SaveFolderPath(folder, kLinkFile);
    char *backup = SaveFolderPath(folder, kReplacedFile);
    wchar_t *wide_new = WideFilePath(new_path), *wide_target = WideFilePath(target->path);
    wchar_t *wide_link = link ? WideFilePath(link) : nullptr;
    wchar_t *wide_backup = backup ? WideFilePath(backup) : nullptr;
    int status = XpmNoMemory;
    if (wide_new && wide_target && wide_link && wide_backup) {
        status = XpmOpenFailed;
        if (!IsSaveFolderWhereItWas(folder)) {
            // Its names may lead anywhere now.
        } else if (!TakeAttributes(wide_new, wide_target, durable)) {
            // A volume that takes no attributes (Wine's FUSE drives) has the
            // old file keep its own by a rewrite in place.
            status = kSaveInPlaceInstead;
        } else if (!WaitUntilRenamable(wide_target)) {
            // Nothing was touched.
        } else if (target->cloud) {
            char *mark = SaveFolderPath(folder, kCloudFile);
            int fd = mark ? CreatePrivateFile(mark) : -1;
            free(mark);
            if (fd >= 0) {
                CloseFile(fd);
                status = ReplaceCloudFile(wide_target, wide_new, wide_backup, backup, target->path);
            }
        } else if (CreateHardLinkW(wide_link, wide_target, nullptr)) {
            // The link names whatever held the target's name a moment ago:
            // the file examined, or one the user's own saves put there
            // since; never a file someone else put under the name, whose
            // list the new image would take.
            if (!IsFileReplaced(wide_link, link, target) || !IsSaveFolderWhereItWas(folder)) {
                (void)DeleteFileW(wide_link);
            } else if (ReplaceWithRetries(wide_link, wide_new, wide_backup) &&
                       MoveWithRetries(link, target->path,
                                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == ERROR_SUCCESS) {
                status = XpmSuccess;
            }
        } else {
            // No second name to be had: FAT and exFAT make no links, nor do
            // some file systems that say they are NTFS (SMB shares, Samba,
            // WinFsp and other user-mode file systems). The new file takes
            // the old one's access list itself, and one rename puts it in
            // place, so the target's name still holds the old file or the
            // new one. What only ReplaceFileW carries over (alternate
            // streams, the short name, encryption) stays behind. Where the
            // new file cannot be given the old one's access list, the old
            // file is rewritten in place, which keeps all it is.
            if (!TakeAccessList(wide_new, wide_target)) {
                status = kSaveInPlaceInstead;
            } else if (MoveWithRetries(new_path, target->path,
                                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == ERROR_SUCCESS) {
                status = XpmSuccess;
            }
        }
    }
    free(wide_backup);
    free(wide_link);
    free(wide_target);
    free(wide_new);
    free(backup);
    free(link);
    return status;
}

// A new file. Made directly in the target's folder (libXpm wrote it through
// a second name in the save's folder, beside it or in the user's own), or
// in a folder beside the target, it is renamed into place; from the user's
// own folder elsewhere (the target's folder is too deep for libXpm's path)
// it is copied, so that it is made as the target's folder makes any new
// file.
static int PlaceNewFile(SaveFolder *folder, const char *new_path, const SaveTarget *target) {
    if (folder->direct) return PlaceNewFileBeside(folder, target->path);
    if (folder->beside) {
        const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
        if (!IsSaveFolderWhereItWas(folder)) return XpmOpenFailed;
        return MoveWithRetries(new_path, target->path, flags) == ERROR_SUCCESS ? XpmSuccess : XpmOpenFailed;
    }
    wchar_t *from = WideFilePath(new_path), *to = WideFilePath(target->path);
    int status = XpmNoMemory;
    if (from && to) {
        status = XpmSuccess;
        if (!CopyFileExW(from, to, nullptr, nullptr, nullptr, COPY_FILE_FAIL_IF_EXISTS)) {
            // A file that appeared meanwhile is someone else's.
            if (GetLastError() != ERROR_FILE_EXISTS) (void)DeleteFileW(to);
            status = XpmOpenFailed;
        }
    }
    free(to);
    free(from);
    return status;
}

int MoveIntoPlace(SaveFolder *folder, const SaveTarget *target, int durable) {
    char *new_path = SaveFolderPath(folder, folder->name);
    if (!new_path) return XpmNoMemory;
    const int status = target->kind == kTargetRegular ? ReplaceTarget(folder, new_path, target, durable)
                                                      : PlaceNewFile(folder, new_path, target);
    free(new_path);
    return status;
}

void SyncTargetFolder(const SaveFolder *folder, const SaveTarget *target) {
    // MOVEFILE_WRITE_THROUGH has done it; Windows has no folder to sync.
    (void)folder;
    (void)target;
}
