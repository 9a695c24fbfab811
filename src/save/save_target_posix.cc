// SPDX-License-Identifier: MIT
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "libxpm.h"
#include "save/save.h"

// path with every symbolic link resolved, from malloc (through strdup, so
// that it comes from the same allocator as the module's other blocks); NULL
// with errno set.
static char *RealPath(const char *path) {
    char resolved[PATH_MAX];
    return realpath(path, resolved) ? strdup(resolved) : nullptr;
}

int ExamineSaveTarget(const char *path, SaveTarget *target) {
    memset(target, 0, sizeof *target);
    target->kind = kTargetOther;
    struct stat st;
    int found = lstat(path, &st) == 0;
    if (!found && errno == ENOENT) target->kind = kTargetMissing;
    if (found && S_ISLNK(st.st_mode)) {
        // The link stays; the file it leads to is the one replaced. A link
        // that leads nowhere is left to libXpm, which creates its file.
        target->path = RealPath(path);
        if (!target->path) return errno == ENOMEM ? XpmNoMemory : XpmSuccess;
        found = stat(target->path, &st) == 0;
    } else {
        // An existing file by its absolute path, which is what a record of
        // an in-place rewrite names for a later save in another folder.
        target->path = found ? RealPath(path) : nullptr;
        if (!target->path && errno == ENOMEM) return XpmNoMemory;
        if (!target->path) target->path = strdup(path);
        if (!target->path) return XpmNoMemory;
    }
    if (!found || !S_ISREG(st.st_mode)) return XpmSuccess;
    target->kind = kTargetRegular;
    target->size = (uint64_t)st.st_size;
    target->device = (uint64_t)st.st_dev;
    target->inode = (uint64_t)st.st_ino;
    target->mode = (unsigned int)(st.st_mode & 07777);
    target->owner = (long)st.st_uid;
    target->group = (long)st.st_gid;
    target->more_links = st.st_nlink > 1;
    // Only root gives a file another owner; the group is tried when the new
    // file is in place, since a set-group-ID folder may already give it.
    target->foreign_owner = st.st_uid != geteuid() && geteuid() != 0;
    target->writable = faccessat(AT_FDCWD, target->path, W_OK, AT_EACCESS) == 0;
    return XpmSuccess;
}

void ReleaseSaveTarget(SaveTarget *target) {
    free(target->path);
    target->path = nullptr;
}
