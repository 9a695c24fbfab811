// SPDX-License-Identifier: MIT
// The save on Linux: the target found by a walk that keeps the kernel's
// link rules, the new file written by libXpm into the save's own folder
// through /proc/self/fd and checked complete, then renamed over the target
// or copied into it. A device or FIFO is written through as it is, as is a
// new file whose folder takes a file but no folder of the save's.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "save/save.h"
#include "save/save_linux.h"

// The mode libXpm asks for when it creates a file, which the umask and the
// folder's default ACL then cut.
static const mode_t kNewFileMode = 0644;

// libXpm writes name into the save's folder; XpmSuccess when the file there
// holds all that libXpm meant to write.
static int WriteStaged(const SaveFolder *folder, const char *name, XpmImage *xpm) {
    char path[kProcPathSize];
    ProcPath(path, folder->own, name);
    int status = GuardedLibXpmWrite(path, xpm);
    if (status != XpmSuccess) return status;
    struct stat st;
    if (fstatat(folder->own, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return XpmOpenFailed;
    return (uint64_t)st.st_size == WrittenXpmLength(name, xpm) ? XpmSuccess : XpmOpenFailed;
}

// The plain text of a compressed name, written as plain into the save's
// folder and opened for reading: the descriptor, or -1 with *status set.
// The text's own name is gone again on return.
static int WritePlainText(const SaveFolder *folder, const char *plain, XpmImage *xpm, int *status) {
    *status = WriteStaged(folder, plain, xpm);
    int fd = -1;
    if (*status == XpmSuccess) {
        fd = OpenOwnFile(folder, plain);
        if (fd < 0) *status = errno == ENOMEM ? XpmNoMemory : XpmOpenFailed;
    }
    (void)unlinkat(folder->own, plain, 0);
    return fd;
}

// The new file, name in the save's folder, complete: libXpm's text, or for
// a ".gz" or ".Z" name that text compressed and checked by decoding it.
static int MakeNewFile(const SaveFolder *folder, const char *name, XpmImage *xpm) {
    const OutputCompression how = OutputCompressionOf(name);
    if (how == kOutputPlain) return WriteStaged(folder, name, xpm);
    char *plain = PlainTextPath(name);
    if (!plain) return XpmNoMemory;
    int status = XpmSuccess;
    int plain_fd = WritePlainText(folder, plain, xpm, &status);
    free(plain);
    if (plain_fd < 0) return status;
    // Made as libXpm makes its files, so that a new file gets what its
    // folder gives anything new.
    int packed_fd =
        openat(folder->own, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    if (packed_fd < 0) {
        status = errno == ENOMEM ? XpmNoMemory : XpmOpenFailed;
    } else {
        WriteSignalGuard guard;
        StartWriteSignalGuard(&guard);
        status = CompressInto(plain_fd, packed_fd, how, 1);
        if (EndWriteSignalGuard(&guard) && status == XpmSuccess) status = XpmOpenFailed;
    }
    close(plain_fd);
    return status;
}

// Writes the image through the open descriptor fd (the target, or a new
// file the save has just made: created set, and then checked complete),
// as libXpm writes a file it opens with "w". libXpm names the file's array
// after the path it is given, so it writes through a link called name in
// the save's folder, when there is one.
static int WriteThrough(const SaveTarget *target, int fd, int created, const char *name, XpmImage *xpm) {
    SaveFolder folder;
    int status = OpenSaveFolder(target, 0, &folder);
    if (status != XpmSuccess && status != kSaveInPlaceInstead) {
        CloseSaveFolder(&folder);
        return status;
    }
    char through[kProcPathSize], path[kProcPathSize];
    ProcPath(through, fd, nullptr);
    const OutputCompression how = OutputCompressionOf(name);
    if (how == kOutputPlain) {
        const int linked = status == XpmSuccess && symlinkat(through, folder.own, name) == 0;
        if (linked) ProcPath(path, folder.own, name);
        status = GuardedLibXpmWrite(linked ? path : through, xpm);
        struct stat st;
        if (status == XpmSuccess && created &&
            (fstat(fd, &st) != 0 || (uint64_t)st.st_size != WrittenXpmLength(name, xpm))) {
            status = XpmOpenFailed;
        }
    } else if (status == XpmSuccess) {
        char *plain = PlainTextPath(name);
        int plain_fd = plain ? WritePlainText(&folder, plain, xpm, &status) : -1;
        if (!plain) status = XpmNoMemory;
        free(plain);
        if (plain_fd >= 0) {
            // As libXpm's "w" opens it; a FIFO waits for its reader here as
            // it would have in libXpm.
            int out = open(through, (created ? O_RDWR : O_WRONLY) | O_TRUNC | O_NOCTTY | O_CLOEXEC);
            if (out < 0) {
                status = errno == ENOMEM ? XpmNoMemory : XpmOpenFailed;
            } else {
                WriteSignalGuard guard;
                StartWriteSignalGuard(&guard);
                status = CompressInto(plain_fd, out, how, created);
                if (EndWriteSignalGuard(&guard) && status == XpmSuccess) status = XpmOpenFailed;
            }
            close(plain_fd);
        }
    } else {
        // Nowhere to put the plain text.
        status = XpmOpenFailed;
    }
    CloseSaveFolder(&folder);
    return status;
}

// A new file whose folder takes no folder of the save's: made here at its
// name, as libXpm would make it, and removed again when the save fails.
// It is written through its /proc name, which is opened again: a umask
// that took the owner's bits gets them back only until the file is done.
static int CreateAndWrite(const SaveTarget *target, const char *name, XpmImage *xpm) {
    int fd = openat(target->folder, target->name,
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, kNewFileMode);
    if (fd < 0) return errno == ENOMEM ? XpmNoMemory : XpmOpenFailed;
    struct stat made, named;
    const int known = fstat(fd, &made) == 0;
    int status = known ? XpmSuccess : XpmOpenFailed;
    const mode_t mode = known ? made.st_mode & 07777 : 0;
    if (status == XpmSuccess && (mode & 0600) != 0600 && fchmod(fd, mode | 0600) != 0) status = XpmOpenFailed;
    if (status == XpmSuccess) status = WriteThrough(target, fd, 1, name, xpm);
    if (status == XpmSuccess && (mode & 0600) != 0600 && fchmod(fd, mode) != 0) status = XpmOpenFailed;
    if (status != XpmSuccess && known &&
        fstatat(target->folder, target->name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == made.st_dev && named.st_ino == made.st_ino) {
        (void)unlinkat(target->folder, target->name, 0);
    }
    close(fd);
    return status;
}

static int SaveNewFile(const SaveTarget *target, const char *name, XpmImage *xpm) {
    SaveFolder folder;
    int status = OpenSaveFolder(target, 1, &folder);
    if (status == XpmSuccess) {
        status = MakeNewFile(&folder, name, xpm);
        if (status == XpmSuccess && renameat(folder.own, name, target->folder, target->name) != 0) {
            status = XpmOpenFailed;
        }
    }
    CloseSaveFolder(&folder);
    if (status == kSaveInPlaceInstead) status = CreateAndWrite(target, name, xpm);
    return status;
}

// An existing regular file, which the process may write: replaced by a
// rename where a new file can stand in for it completely (one link, an
// owner the process can give, a folder beside it), else rewritten in place.
static int SaveOverFile(const SaveTarget *target, const char *name, XpmImage *xpm) {
    const struct stat *st = &target->file_st;
    const int in_place =
        target->folder < 0 || st->st_nlink > 1 || (st->st_uid != geteuid() && geteuid() != 0);
    SaveFolder folder;
    int status = OpenSaveFolder(target, 0, &folder);
    // No copy of the old bytes can be kept anywhere: the save is refused.
    if (status == kSaveInPlaceInstead) status = XpmOpenFailed;
    if (status == XpmSuccess) status = MakeNewFile(&folder, name, xpm);
    if (status == XpmSuccess) {
        status = kSaveInPlaceInstead;
        // Over a file with content, a crash must leave the old image or the
        // new one: without the syncs a file system may bring back the new
        // name with no data. An empty file loses nothing that way.
        if (!in_place && folder.beside) status = ReplaceByRename(&folder, name, target, st->st_size > 0);
        if (status == kSaveInPlaceInstead) status = RewriteInPlace(&folder, name, target);
    }
    CloseSaveFolder(&folder);
    return status;
}

int SaveXpmImage(const char *path, XpmImage *xpm) {
    if (!path) return GuardedLibXpmWrite(nullptr, xpm);
    // The C array takes its name from the path the host gave; the tamed
    // name is the one libXpm writes under.
    char *name = TamedFileName(path);
    if (!name) return XpmNoMemory;
    SaveTarget target;
    int status = FindSaveTarget(path, &target);
    // A file or FIFO of another user's in a sticky folder, and a file whose
    // own permissions refuse the save whatever its folder allows, are
    // refused.
    if (status == XpmSuccess && target.file >= 0 &&
        (!MayWriteExisting(&target) || (S_ISREG(target.file_st.st_mode) && !MayWriteTarget(&target)))) {
        status = XpmOpenFailed;
    }
    if (status == XpmSuccess) {
        if (target.file < 0) {
            status = SaveNewFile(&target, name, xpm);
        } else if (!S_ISREG(target.file_st.st_mode)) {
            // A device or a FIFO is written as it is; there is nothing to keep.
            status = WriteThrough(&target, target.file, 0, name, xpm);
        } else {
            status = SaveOverFile(&target, name, xpm);
        }
    }
    ReleaseSaveTarget(&target);
    free(name);
    return status;
}
