// SPDX-License-Identifier: MIT
#include "save/save.h"

#include "libxpm.h"
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// name in the folder of path (the part up to its last '/', or the current
// folder), in memory from malloc.
static char *PathBeside(const char *path, const char *name) {
    const char *slash = strrchr(path, '/');
    size_t folder_len = slash ? (size_t)(slash - path) + 1 : 0;
    size_t name_len = strlen(name);
    char *out = (char *)malloc(folder_len + name_len + 1);
    if (!out) return nullptr;
    memcpy(out, path, folder_len);
    memcpy(out + folder_len, name, name_len + 1);
    return out;
}

int MakeSaveFolder(const SaveTarget *target, char **folder) {
    *folder = PathBeside(target->path, ".xpm-XXXXXX");
    if (!*folder) return XpmNoMemory;
    if (mkdtemp(*folder)) return XpmSuccess;
    int error = errno;
    free(*folder);
    *folder = nullptr;
    switch (error) {
        case ENOMEM:
            return XpmNoMemory;
        case ENOSPC:
        case EDQUOT:
        case EMLINK:
        case EIO:
            // Writing in place would truncate the old file on a disk that
            // may not take the new one.
            return XpmOpenFailed;
        default:
            // Not writable, read-only, missing or too long a name: libXpm
            // opens the target itself, or fails as it always did.
            return kSaveInPlaceInstead;
    }
}

// 0 only for a failed sync; a file system that has no sync to offer
// (EINVAL) makes a rename there no less safe than any other write.
static int SyncFile(int fd) {
    return fsync(fd) == 0 || errno == EINVAL || errno == EROFS || errno == ENOTSUP;
}

// Gives the open new file the target's owner, group and mode: XpmSuccess,
// kSaveInPlaceInstead when the owner cannot be given, or XpmOpenFailed.
static int TakeOwnerAndMode(int fd, const SaveTarget *target) {
    struct stat st;
    if (fstat(fd, &st) != 0) return XpmOpenFailed;
    if ((long)st.st_uid != target->owner || (long)st.st_gid != target->group) {
        if (fchown(fd, (uid_t)target->owner, (gid_t)target->group) != 0) return kSaveInPlaceInstead;
    }
    // After the owner: a change of owner clears the set-ID bits.
    return fchmod(fd, (mode_t)target->mode) == 0 ? XpmSuccess : XpmOpenFailed;
}

int MoveIntoPlace(const char *file, const SaveTarget *target, int durable) {
    if (target->kind == kTargetRegular || durable) {
        int fd = open(file, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return XpmOpenFailed;
        int status = target->kind == kTargetRegular ? TakeOwnerAndMode(fd, target) : XpmSuccess;
        if (status == XpmSuccess && durable && !SyncFile(fd)) status = XpmOpenFailed;
        close(fd);
        if (status != XpmSuccess) return status;
    }
    return rename(file, target->path) == 0 ? XpmSuccess : XpmOpenFailed;
}

void RemoveSaveFolder(const char *folder, const char *file) {
    if (file) unlink(file);
    rmdir(folder);
}

void SyncTargetFolder(const SaveTarget *target) {
    char *folder = PathBeside(target->path, ".");
    if (!folder) return;
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    free(folder);
    if (fd < 0) return;
    // The new file is complete and in place whatever this says; a failure
    // only means a crash now might still bring the old one back.
    (void)fsync(fd);
    close(fd);
}
