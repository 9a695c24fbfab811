// SPDX-License-Identifier: MIT
// Finding the file a save replaces. The kernel would resolve the host's
// path by itself, but then its fs.protected_symlinks rule holds only where
// the sysctl is set, and every later call by path could meet another file
// under the same names. So the path is walked here a name at a time with
// O_PATH | O_NOFOLLOW: a symbolic link is followed (its text spliced in
// front of the rest) only where the kernel's rule would follow it, and the
// walk ends with descriptors of the target's folder and of the target.
// Links inside /proc are the kernel's own: some lead to what no path names
// (a descriptor's pipe, a deleted file), so the kernel follows those
// itself, one name at a time.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "save/save_linux.h"

// The kernel's limit on links followed in one walk.
static const int kMostLinks = 40;
static const long kProcMagic = 0x9fa0;  // PROC_SUPER_MAGIC

void ProcPath(char *out, int fd, const char *name) {
    if (name) {
        (void)snprintf(out, kProcPathSize, "/proc/self/fd/%d/%s", fd, name);
    } else {
        (void)snprintf(out, kProcPathSize, "/proc/self/fd/%d", fd);
    }
}

// fs.protected_symlinks: a link in a sticky world-writable folder is
// followed only by its owner, or when it belongs to the folder's owner.
static int MayFollow(const struct stat *folder, const struct stat *link) {
    if (link->st_uid == geteuid()) return 1;
    if ((folder->st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return 1;
    return folder->st_uid == link->st_uid;
}

int MayWriteExisting(const SaveTarget *target) {
    const struct stat *folder = &target->folder_st, *file = &target->file_st;
    if (target->folder < 0 || target->file < 0 || !(folder->st_mode & S_ISVTX)) return 1;
    if (!S_ISREG(file->st_mode) && !S_ISFIFO(file->st_mode)) return 1;
    if (file->st_uid == folder->st_uid || file->st_uid == geteuid()) return 1;
    if (folder->st_mode & S_IWOTH) return 0;
    return !(S_ISREG(file->st_mode) && (folder->st_mode & S_IWGRP));
}

int MayWriteTarget(const SaveTarget *target) {
    char path[kProcPathSize];
    ProcPath(path, target->file, nullptr);
    return faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
}

int FolderKeepsOwnEntries(const struct stat *st) {
    if (st->st_uid != geteuid() && st->st_uid != 0) return 0;
    return (st->st_mode & 022) == 0 || (st->st_mode & S_ISVTX) != 0;
}

// What a failed call on the way means for the save.
static int WalkFailure(int error) {
    return error == ENOMEM ? XpmNoMemory : XpmOpenFailed;
}

// The text of the link open at fd, followed by '/' and rest when rest is
// not empty, from malloc; NULL with errno set.
static char *Spliced(int fd, const char *rest) {
    char text[PATH_MAX];
    const ssize_t length = readlinkat(fd, "", text, sizeof text);
    if (length < 0) return nullptr;
    if (length == 0 || (size_t)length >= sizeof text) {
        errno = length == 0 ? ENOENT : ENAMETOOLONG;
        return nullptr;
    }
    const size_t rest_length = strlen(rest);
    char *spliced = (char *)malloc((size_t)length + 1 + rest_length + 1);
    if (!spliced) return nullptr;
    memcpy(spliced, text, (size_t)length);
    if (rest_length == 0) {
        spliced[length] = '\0';
    } else {
        spliced[length] = '/';
        memcpy(spliced + length + 1, rest, rest_length + 1);
    }
    return spliced;
}

// Replaces *fd with next, closing the old one.
static void MoveTo(int *fd, int next) {
    if (*fd >= 0) close(*fd);
    *fd = next;
}

// The walk's state: the folder reached so far and the names still to go.
struct Walk {
    int folder;
    struct stat folder_st;
    char *rest;  // from malloc
    int links;
};

// Takes the next name of the walk, a link, further: spliced in, or, in
// /proc, followed by the kernel. XpmSuccess with the walk moved on (or
// *reached set to what a /proc link led to at the end of the path).
static int FollowLink(Walk *walk, int link, const struct stat *link_st, const char *name, const char *after,
                      int *reached) {
    if (++walk->links > kMostLinks || !MayFollow(&walk->folder_st, link_st)) return XpmOpenFailed;
    struct statfs fs;
    if (fstatfs(walk->folder, &fs) == 0 && fs.f_type == kProcMagic) {
        int next = openat(walk->folder, name, O_PATH | O_CLOEXEC);
        struct stat st;
        if (next < 0 || fstat(next, &st) != 0) {
            const int error = errno;
            if (next >= 0) close(next);
            return WalkFailure(error);
        }
        if (!S_ISDIR(st.st_mode)) {
            if (*after != '\0') {
                close(next);
                return XpmOpenFailed;
            }
            *reached = next;
            return XpmSuccess;
        }
        MoveTo(&walk->folder, next);
        walk->folder_st = st;
        char *rest = strdup(after);
        if (!rest) return XpmNoMemory;
        free(walk->rest);
        walk->rest = rest;
        return XpmSuccess;
    }
    char *spliced = Spliced(link, after);
    if (!spliced) return WalkFailure(errno);
    free(walk->rest);
    walk->rest = spliced;
    if (spliced[0] == '/') {
        int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root < 0 || fstat(root, &walk->folder_st) != 0) {
            const int error = errno;
            if (root >= 0) close(root);
            return WalkFailure(error);
        }
        MoveTo(&walk->folder, root);
    }
    return XpmSuccess;
}

// One step of the walk: the next name of walk->rest. XpmSuccess with
// *done set when the walk has reached the target (filled in).
static int Step(Walk *walk, SaveTarget *target, int *done) {
    char *name = walk->rest;
    while (*name == '/') name++;
    size_t length = strcspn(name, "/");
    const char *after = name + length;
    while (*after == '/') after++;
    // A path that ends in a folder (or in '/', which asks for one) names
    // nothing a save can write.
    if (length == 0 || length > NAME_MAX) return XpmOpenFailed;
    const int last = *after == '\0';
    if (last && name[length] == '/') return XpmOpenFailed;
    char component[NAME_MAX + 1];
    memcpy(component, name, length);
    component[length] = '\0';

    int fd = openat(walk->folder, component, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT || !last) return WalkFailure(errno);
        target->name = strdup(component);
        if (!target->name) return XpmNoMemory;
        *done = 1;
        return XpmSuccess;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        return WalkFailure(error);
    }
    if (S_ISLNK(st.st_mode)) {
        int reached = -1;
        int status = FollowLink(walk, fd, &st, component, after, &reached);
        close(fd);
        if (status == XpmSuccess && reached >= 0) {
            // A /proc link to a file: what holds it is unknown.
            target->file = reached;
            if (fstat(reached, &target->file_st) != 0) return WalkFailure(errno);
            close(walk->folder);
            walk->folder = -1;
            *done = 1;
        }
        return status;
    }
    if (S_ISDIR(st.st_mode)) {
        if (last) {
            close(fd);
            return XpmOpenFailed;
        }
        MoveTo(&walk->folder, fd);
        walk->folder_st = st;
        memmove(walk->rest, after, strlen(after) + 1);
        return XpmSuccess;
    }
    if (!last) {
        close(fd);
        return XpmOpenFailed;
    }
    target->name = strdup(component);
    if (!target->name) {
        close(fd);
        return XpmNoMemory;
    }
    target->file = fd;
    target->file_st = st;
    *done = 1;
    return XpmSuccess;
}

int FindSaveTarget(const char *path, SaveTarget *target) {
    memset(target, 0, sizeof *target);
    target->folder = target->file = -1;
    Walk walk = {-1, {}, nullptr, 0};
    walk.folder = open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (walk.folder < 0 || fstat(walk.folder, &walk.folder_st) != 0) {
        const int error = errno;
        if (walk.folder >= 0) close(walk.folder);
        return WalkFailure(error);
    }
    walk.rest = strdup(path);
    int status = walk.rest ? XpmSuccess : XpmNoMemory;
    int done = 0;
    while (status == XpmSuccess && !done) status = Step(&walk, target, &done);
    free(walk.rest);
    if (status == XpmSuccess) {
        target->folder = walk.folder;
        target->folder_st = walk.folder_st;
    } else if (walk.folder >= 0) {
        close(walk.folder);
    }
    return status;
}

void ReleaseSaveTarget(SaveTarget *target) {
    if (target->folder >= 0) close(target->folder);
    if (target->file >= 0) close(target->file);
    free(target->name);
    target->folder = target->file = -1;
    target->name = nullptr;
}
