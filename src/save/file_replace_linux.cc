// SPDX-License-Identifier: MIT
// Renaming the new file over the target on Linux, after it has taken on
// everything that decides who may read or change the old one: owner,
// group, permission bits, and every extended attribute the process can see
// (the access ACL, security labels, user attributes). Attributes the new
// file got from its folder and the old one lacks, a default ACL's entries
// above all, are taken off again.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "libxpm.h"
#include "save/save.h"

// The NUL-separated attribute names of the file, from malloc (NULL with
// *length 0 when it has none or the file system keeps none); -1 on failure.
static int ListNames(const char *path, int fd, char **names, ssize_t *length) {
    *names = nullptr;
    *length = 0;
    for (int attempt = 0; attempt < 4; attempt++) {
        ssize_t size = path ? llistxattr(path, nullptr, 0) : flistxattr(fd, nullptr, 0);
        if (size < 0) return errno == ENOTSUP ? 0 : -1;
        if (size == 0) return 0;
        char *buffer = (char *)malloc((size_t)size);
        if (!buffer) return -1;
        ssize_t got = path ? llistxattr(path, buffer, (size_t)size) : flistxattr(fd, buffer, (size_t)size);
        if (got >= 0) {
            *names = buffer;
            *length = got;
            return 0;
        }
        free(buffer);
        // The list grew between the two calls.
        if (errno != ERANGE) return -1;
    }
    return -1;
}

// One attribute's value, from malloc; NULL when it cannot be read.
static char *ReadValue(const char *path, int fd, const char *name, ssize_t *length) {
    for (int attempt = 0; attempt < 4; attempt++) {
        ssize_t size = path ? lgetxattr(path, name, nullptr, 0) : fgetxattr(fd, name, nullptr, 0);
        if (size < 0) return nullptr;
        char *value = (char *)malloc(size > 0 ? (size_t)size : 1);
        if (!value) return nullptr;
        ssize_t got =
            path ? lgetxattr(path, name, value, (size_t)size) : fgetxattr(fd, name, value, (size_t)size);
        if (got >= 0) {
            *length = got;
            return value;
        }
        free(value);
        if (errno != ERANGE) return nullptr;
    }
    return nullptr;
}

static int HasName(const char *names, ssize_t length, const char *name) {
    for (ssize_t at = 0; at < length; at += (ssize_t)strlen(names + at) + 1) {
        if (strcmp(names + at, name) == 0) return 1;
    }
    return 0;
}

// Gives the open new file exactly the extended attributes of the file at
// source: XpmSuccess, kSaveInPlaceInstead when one cannot be set or taken
// off (the policy, the file system or the process's rights refuse it), or
// XpmNoMemory.
static int TakeAttributes(int fd, const char *source) {
    char *old_names = nullptr, *new_names = nullptr;
    ssize_t old_length = 0, new_length = 0;
    int status = XpmSuccess;
    if (ListNames(source, -1, &old_names, &old_length) != 0 ||
        ListNames(nullptr, fd, &new_names, &new_length) != 0) {
        status = errno == ENOMEM ? XpmNoMemory : kSaveInPlaceInstead;
    }
    for (ssize_t at = 0; status == XpmSuccess && at < old_length; at += (ssize_t)strlen(old_names + at) + 1) {
        const char *name = old_names + at;
        ssize_t old_size = 0, new_size = -1;
        char *value = ReadValue(source, -1, name, &old_size);
        if (!value) {
            status = errno == ENOMEM ? XpmNoMemory : kSaveInPlaceInstead;
            break;
        }
        char *present =
            HasName(new_names, new_length, name) ? ReadValue(nullptr, fd, name, &new_size) : nullptr;
        const int same = present && new_size == old_size && memcmp(present, value, (size_t)old_size) == 0;
        if (!same && fsetxattr(fd, name, value, (size_t)old_size, 0) != 0) status = kSaveInPlaceInstead;
        free(present);
        free(value);
    }
    for (ssize_t at = 0; status == XpmSuccess && at < new_length; at += (ssize_t)strlen(new_names + at) + 1) {
        const char *name = new_names + at;
        if (!HasName(old_names, old_length, name) && fremovexattr(fd, name) != 0)
            status = kSaveInPlaceInstead;
    }
    free(new_names);
    free(old_names);
    return status;
}

// Gives the open new file the target's owner, group, attributes and mode:
// XpmSuccess, kSaveInPlaceInstead when one of them cannot be given, or
// XpmOpenFailed.
static int TakeWhatTheTargetIs(int fd, const SaveTarget *target) {
    struct stat st;
    if (fstat(fd, &st) != 0) return XpmOpenFailed;
    // First the owner: a change of owner clears the set-ID bits and file
    // capabilities, which the attributes and the mode then bring back.
    if ((long)st.st_uid != target->owner || (long)st.st_gid != target->group) {
        if (fchown(fd, (uid_t)target->owner, (gid_t)target->group) != 0) return kSaveInPlaceInstead;
    }
    int status = TakeAttributes(fd, target->path);
    if (status != XpmSuccess) return status;
    // Last the mode: with an ACL in place its group bits are the ACL's mask,
    // which then comes out as the old file's.
    return fchmod(fd, (mode_t)target->mode) == 0 ? XpmSuccess : XpmOpenFailed;
}

int MoveIntoPlace(const SaveFolder *folder, const SaveTarget *target, int durable) {
    const int own = (int)folder->handles[kOwnFolderHandle], base = (int)folder->handles[kBaseFolderHandle];
    if (target->kind == kTargetRegular || durable) {
        int fd = openat(own, folder->name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        // A umask that left the owner no read bit: the file is the save's own.
        if (fd < 0 && errno == EACCES && fchmodat(own, folder->name, 0600, 0) == 0) {
            fd = openat(own, folder->name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        }
        if (fd < 0) return XpmOpenFailed;
        int status = target->kind == kTargetRegular ? TakeWhatTheTargetIs(fd, target) : XpmSuccess;
        if (status == XpmSuccess && durable && !SyncFile(fd)) status = XpmOpenFailed;
        close(fd);
        if (status != XpmSuccess) return status;
    }
    const char *slash = strrchr(target->path, '/');
    const char *base_name = slash ? slash + 1 : target->path;
    if (renameat(own, folder->name, base, base_name) == 0) return XpmSuccess;
    // A target that is a mount point of its own (a bound file), or that a
    // rename cannot reach for another reason, is rewritten in place.
    if (target->kind == kTargetRegular && (errno == EBUSY || errno == EXDEV || errno == EPERM)) {
        return kSaveInPlaceInstead;
    }
    return XpmOpenFailed;
}

void SyncTargetFolder(const SaveFolder *folder, const SaveTarget *target) {
    (void)target;
    // The new file is complete and in place whatever this says; a failure
    // only means a crash now might still bring the old one back.
    (void)fsync((int)folder->handles[kBaseFolderHandle]);
}
