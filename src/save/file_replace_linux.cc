// SPDX-License-Identifier: MIT
// Renaming the new file over the target on Linux, after it has taken on
// everything that decides who may read or change the old one: owner,
// group, permission bits, and every extended attribute the process can see
// (the access ACL, security labels, user attributes). All of it is read
// from the target's own descriptor, so a file renamed over the target's
// name meanwhile lends the new file nothing. Attributes the new file got
// from its folder and the old one lacks, a default ACL's entries above
// all, are taken off again.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "libxpm.h"
#include "save/save_linux.h"

// One file's extended attributes: through path (the target's /proc name,
// which leads to the descriptor's file and follows nothing else) or the
// descriptor fd (the new file).
struct AttributeSource {
    const char *path;
    int fd;
};

static ssize_t List(const AttributeSource *from, char *buffer, size_t size) {
    return from->path ? listxattr(from->path, buffer, size) : flistxattr(from->fd, buffer, size);
}

static ssize_t Get(const AttributeSource *from, const char *name, char *buffer, size_t size) {
    return from->path ? getxattr(from->path, name, buffer, size) : fgetxattr(from->fd, name, buffer, size);
}

// The NUL-separated attribute names of the file, from malloc (NULL with
// *length 0 when it has none or the file system keeps none); -1 on failure.
static int ListNames(const AttributeSource *from, char **names, ssize_t *length) {
    *names = nullptr;
    *length = 0;
    for (int attempt = 0; attempt < 4; attempt++) {
        ssize_t size = List(from, nullptr, 0);
        if (size < 0) return errno == ENOTSUP ? 0 : -1;
        if (size == 0) return 0;
        char *buffer = (char *)malloc((size_t)size);
        if (!buffer) return -1;
        ssize_t got = List(from, buffer, (size_t)size);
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
static char *ReadValue(const AttributeSource *from, const char *name, ssize_t *length) {
    for (int attempt = 0; attempt < 4; attempt++) {
        ssize_t size = Get(from, name, nullptr, 0);
        if (size < 0) return nullptr;
        char *value = (char *)malloc(size > 0 ? (size_t)size : 1);
        if (!value) return nullptr;
        ssize_t got = Get(from, name, value, (size_t)size);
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

// Gives the open new file exactly the extended attributes of the target:
// XpmSuccess, kSaveInPlaceInstead when one cannot be set or taken off (the
// policy, the file system or the process's rights refuse it), or
// XpmNoMemory.
static int TakeAttributes(int fd, const SaveTarget *target) {
    char path[kProcPathSize];
    ProcPath(path, target->file, nullptr);
    const AttributeSource old_file = {path, -1}, new_file = {nullptr, fd};
    char *old_names = nullptr, *new_names = nullptr;
    ssize_t old_length = 0, new_length = 0;
    int status = XpmSuccess;
    if (ListNames(&old_file, &old_names, &old_length) != 0 ||
        ListNames(&new_file, &new_names, &new_length) != 0) {
        status = errno == ENOMEM ? XpmNoMemory : kSaveInPlaceInstead;
    }
    for (ssize_t at = 0; status == XpmSuccess && at < old_length; at += (ssize_t)strlen(old_names + at) + 1) {
        const char *name = old_names + at;
        ssize_t old_size = 0, new_size = -1;
        char *value = ReadValue(&old_file, name, &old_size);
        if (!value) {
            status = errno == ENOMEM ? XpmNoMemory : kSaveInPlaceInstead;
            break;
        }
        char *present =
            HasName(new_names, new_length, name) ? ReadValue(&new_file, name, &new_size) : nullptr;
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
    struct stat st, old;
    // The target as it is now, through the descriptor examined.
    if (fstat(fd, &st) != 0 || fstat(target->file, &old) != 0) return XpmOpenFailed;
    // First the owner: a change of owner clears the set-ID bits and file
    // capabilities, which the attributes and the mode then bring back.
    if (st.st_uid != old.st_uid || st.st_gid != old.st_gid) {
        if (fchown(fd, old.st_uid, old.st_gid) != 0) return kSaveInPlaceInstead;
    }
    int status = TakeAttributes(fd, target);
    if (status != XpmSuccess) return status;
    // Last the mode: with an ACL in place its group bits are the ACL's mask,
    // which then comes out as the old file's.
    return fchmod(fd, old.st_mode & 07777) == 0 ? XpmSuccess : XpmOpenFailed;
}

int ReplaceByRename(const SaveFolder *folder, const char *name, const SaveTarget *target, int durable) {
    int fd = OpenOwnFile(folder, name);
    if (fd < 0) return XpmOpenFailed;
    int status = TakeWhatTheTargetIs(fd, target);
    if (status == XpmSuccess && durable && !SyncFile(fd)) status = XpmOpenFailed;
    close(fd);
    if (status != XpmSuccess) return status;
    if (renameat(folder->own, name, target->folder, target->name) != 0) {
        // A target that is a mount point of its own (a bound file), or that
        // a rename cannot reach for another reason, is rewritten in place.
        return errno == EBUSY || errno == EXDEV || errno == EPERM ? kSaveInPlaceInstead : XpmOpenFailed;
    }
    if (durable) {
        // The new file is complete and in place whatever this says; a
        // failure only means a crash now might still bring the old one back.
        int dir = openat(target->folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            (void)fsync(dir);
            close(dir);
        }
    }
    return XpmSuccess;
}
