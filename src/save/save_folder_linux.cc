// SPDX-License-Identifier: MIT
// The save's own folder on Linux (save_linux.h says where it goes and
// why). Every folder the save makes is made by mkdirat under a name from
// getrandom(2), then opened without following links and checked to be this
// user's, with nothing for group or others: a name another user planted, or
// a folder moved into the name after mkdirat, is never taken for the save's
// own. Everything is reached relative to descriptors, so that a target
// close to PATH_MAX still gets its folder.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "save/save_linux.h"

// Where a target whose own folder takes no new entry keeps its copy: a
// folder whose files outlive a reboot, and the same for every save, so that
// the next one finds what a killed one left.
static const char kFallbackBase[] = "/var/tmp";

// How many of a staging folder's entries one save looks at, so that a
// save's own time stays bounded.
static const int kMostEntries = 64;

// A save's folder in a staging folder has a name of this many letters.
enum { kOwnNameLength = 12 };
static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

// OpenStaging's answer when the staging folder's name holds something
// that is not this user's private folder: the save makes its folder
// directly instead. Not a libXpm status.
enum { kStagingTaken = 257 };

// The user's staging folder: one per user, so that no user's save waits
// for or clears away another's.
static void StagingName(char *name, size_t size) {
    (void)snprintf(name, size, ".xpm-%lu", (unsigned long)geteuid());
}

// kOwnNameLength random letters after prefix into out; 0 when the system
// has no randomness to give.
static int RandomName(const char *prefix, char *out, size_t size) {
    unsigned char bits[kOwnNameLength];
    if (getrandom(bits, sizeof bits, 0) != (ssize_t)sizeof bits) return 0;
    char letters[kOwnNameLength + 1];
    for (size_t i = 0; i < sizeof bits; i++) letters[i] = kLetters[bits[i] % (sizeof kLetters - 1)];
    letters[kOwnNameLength] = '\0';
    (void)snprintf(out, size, "%s%s", prefix, letters);
    return 1;
}

static int IsOwnFolderName(const char *name) {
    return strlen(name) == kOwnNameLength && strspn(name, kLetters) == kOwnNameLength;
}

// What a failed mkdirat means for the save.
static int FolderFailure(int error) {
    switch (error) {
        case ENOMEM:
            return XpmNoMemory;
        case ENOSPC:
        case EDQUOT:
        case EIO:
            // No room: rewriting in place would cut the old file on a disk
            // that may not take the new one either.
            return XpmOpenFailed;
        default:
            // Not writable, read-only, too many folders: no folder here.
            return kSaveInPlaceInstead;
    }
}

static int Lock(int fd, int operation) {
    int rc;
    do {
        rc = flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// Calls each(fd, name, context) for every entry of the folder open at fd
// but "." and "..", until it returns 0 or limit entries have been seen;
// reads into a buffer on the stack, so that it allocates nothing. The
// folder's position is put back at its start.
static void ForEachEntry(int fd, int limit, int (*each)(int, const char *, void *), void *context) {
    alignas(struct dirent64) char buffer[2048];
    int seen = 0, go_on = 1;
    (void)lseek(fd, 0, SEEK_SET);
    while (go_on && seen < limit) {
        const ssize_t n = getdents64(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; go_on && seen < limit && at < n;) {
            const struct dirent64 *entry = (const struct dirent64 *)(buffer + at);
            at += entry->d_reclen;
            const char *name = entry->d_name;
            if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
            seen++;
            go_on = each(fd, name, context);
        }
    }
    (void)lseek(fd, 0, SEEK_SET);
}

static int NoteEntry(int, const char *, void *context) {
    *(int *)context = 1;
    return 0;
}

static int IsEmptyFolder(int fd) {
    int any = 0;
    ForEachEntry(fd, 1, NoteEntry, &any);
    return !any;
}

// Removes a file of the folder; folders in it stay, and with them the
// folder itself.
static int RemoveEntry(int fd, const char *name, void *) {
    (void)unlinkat(fd, name, 0);
    return 1;
}

// Empties a save's folder. The record goes first: a save killed while it
// empties the folder must not leave a record without the copy it names,
// which would keep the folder for good.
static void EmptyFolder(int fd) {
    (void)unlinkat(fd, kRecordFile, 0);
    ForEachEntry(fd, 1 << 20, RemoveEntry, nullptr);
}

// Opens the folder name in parent, which this save has just made with
// mode 0700, and checks that it still is that: this user's, nothing for
// group or others. Gives the owner rwx when the umask took some. Where
// others may rename entries of parent (foreign set), another folder of
// this user's may have been moved into the name: it must also be empty,
// hold no subfolder and take this save's lock, and its mode is never
// touched, since nothing shows which folder it is (errno EPERM when it
// would need that). The descriptor, or -1 (errno EEXIST when the name
// holds something else).
static int OpenMadeFolder(int parent, const char *name, int foreign, struct stat *st) {
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A umask that took the owner's read bit leaves a folder that opens
    // only through O_PATH until its mode is set (through its /proc name).
    const int path_only = fd < 0;
    if (path_only && errno == EACCES)
        fd = openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    char path[kProcPathSize];
    ProcPath(path, fd, nullptr);
    int ours = fstat(fd, st) == 0 && st->st_uid == geteuid() && (st->st_mode & 077) == 0 &&
               (!foreign || st->st_nlink <= 2);
    int error = EEXIST;
    if (ours && (st->st_mode & 0700) != 0700) {
        const mode_t mode = 0700 | (st->st_mode & S_ISGID);
        if (foreign) {
            ours = 0;
            error = EPERM;
        } else {
            ours = (path_only ? chmod(path, mode) : fchmod(fd, mode)) == 0;
        }
    }
    if (ours && path_only) {
        const int opened = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = opened;
        ours = fd >= 0;
    }
    if (ours && foreign && (!IsEmptyFolder(fd) || !Lock(fd, LOCK_EX | LOCK_NB))) ours = 0;
    if (!ours) {
        if (fd >= 0) close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Clears away one entry of a staging folder (locked exclusively, so that
// no save is making its folder): a save's folder that no running save
// holds, once a rewrite it was doing is repaired.
struct Clearing {
    const SaveTarget *target;
};

static int ClearIfDead(int staging, const char *name, void *context) {
    const Clearing *clearing = (const Clearing *)context;
    if (!IsOwnFolderName(name)) return 1;
    int fd = openat(staging, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 1;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
        Lock(fd, LOCK_EX | LOCK_NB) && RepairInterruptedRewrite(fd, clearing->target)) {
        EmptyFolder(fd);
        (void)unlinkat(staging, name, AT_REMOVEDIR);
    }
    close(fd);
    return 1;
}

// Opens (making it when missing) the user's staging folder in base, a
// folder that keeps this user's entries, and leaves it locked shared, with
// what killed saves left cleared away when no other save is making its
// folder. The descriptor; or -1 with *status kStagingTaken, a
// FolderFailure or XpmOpenFailed.
static int OpenStaging(int base, const SaveTarget *target, int *status) {
    char name[32];
    StagingName(name, sizeof name);
    // A save that removes the staging folder as this one opens it leaves a
    // folder that is no longer linked: then it is made again.
    for (int attempt = 0; attempt < 8; attempt++) {
        const int fresh = mkdirat(base, name, 0700) == 0;
        if (!fresh && errno != EEXIST) {
            *status = FolderFailure(errno);
            return -1;
        }
        struct stat st;
        int fd = OpenMadeFolder(base, name, 0, &st);
        if (fd < 0) {
            if (errno == ENOENT) continue;
            *status = errno == ENOMEM ? XpmNoMemory : kStagingTaken;
            return -1;
        }
        if (Lock(fd, LOCK_EX | LOCK_NB)) {
            if (!fresh && st.st_nlink > 0) {
                Clearing clearing = {target};
                ForEachEntry(fd, kMostEntries, ClearIfDead, &clearing);
            }
            (void)Lock(fd, LOCK_SH);
        } else if (errno == EWOULDBLOCK) {
            (void)Lock(fd, LOCK_SH);
        }
        // Without locks (a file system that has none) nothing is ever
        // cleared, and the save goes on.
        if (fstat(fd, &st) == 0 && st.st_nlink == 0) {
            close(fd);
            continue;
        }
        return fd;
    }
    *status = XpmOpenFailed;
    return -1;
}

// 1 when the process's umask takes some of the owner's bits, which a folder
// made where others may rename entries could not get back; 0 when not, or
// when the kernel does not tell (its /proc status has said since 4.7).
// Read, not set: umask() would change it for the host's other threads.
static int UmaskTakesOwnerBits() {
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char status[4096];
    const ssize_t n = read(fd, status, sizeof status - 1);
    close(fd);
    if (n <= 0) return 0;
    status[n] = '\0';
    const char *line = strstr(status, "\nUmask:");
    return line && (strtoul(line + 7, nullptr, 8) & 0700) != 0;
}

// Makes this save's folder in parent under prefix and a random name:
// XpmSuccess with folder->own set. Where parent does not keep the user's
// entries (foreign), another user may move folders into the name as soon
// as it is made, and a folder the umask left without its owner's bits
// cannot be told from one so moved: a save that loses every try, or meets
// such a umask there, says kSaveInPlaceInstead, so that it goes on
// elsewhere. In the staging folder the folder is locked for its save.
static int MakeOwnFolder(int parent, const char *prefix, int in_staging, int foreign, SaveFolder *folder) {
    if (foreign && UmaskTakesOwnerBits()) return kSaveInPlaceInstead;
    for (int attempt = 0; attempt < 16; attempt++) {
        if (!RandomName(prefix, folder->own_name, sizeof folder->own_name)) return XpmOpenFailed;
        if (mkdirat(parent, folder->own_name, 0700) != 0) {
            if (errno == EEXIST) continue;
            const int status = FolderFailure(errno);
            // Inside this user's own staging folder no entry is refused.
            return in_staging && status == kSaveInPlaceInstead ? XpmOpenFailed : status;
        }
        struct stat st;
        int fd = OpenMadeFolder(parent, folder->own_name, foreign, &st);
        if (fd < 0) {
            if (errno == ENOMEM) return XpmNoMemory;
            // Where the umask could not be read: the folder stays, since it
            // cannot be told from one another user moved into the name.
            if (errno == EPERM) return kSaveInPlaceInstead;
            continue;
        }
        if (in_staging) (void)Lock(fd, LOCK_EX | LOCK_NB);
        folder->own = fd;
        folder->own_dev = st.st_dev;
        folder->own_ino = st.st_ino;
        return XpmSuccess;
    }
    return in_staging ? XpmOpenFailed : kSaveInPlaceInstead;
}

// Makes the save's folder in base (described by base_st): in the user's
// staging folder where base keeps the user's entries and the staging
// folder is the user's, else directly: where another user planted the
// staging folder's name in a sticky folder, the folder made directly
// there is the save's as surely as one in a staging folder.
static int MakeSaveFolderIn(const struct stat *base_st, const SaveTarget *target, SaveFolder *folder) {
    if (FolderKeepsOwnEntries(base_st)) {
        int status = XpmSuccess;
        folder->staging = OpenStaging(folder->base, target, &status);
        if (folder->staging >= 0) {
            status = MakeOwnFolder(folder->staging, "", 1, 0, folder);
            (void)flock(folder->staging, LOCK_UN);
            return status;
        }
        if (status != kStagingTaken) return status;
    }
    char prefix[32];
    (void)snprintf(prefix, sizeof prefix, ".xpm-%lu-", (unsigned long)geteuid());
    return MakeOwnFolder(folder->base, prefix, 0, !FolderKeepsOwnEntries(base_st), folder);
}

static void ResetFolder(SaveFolder *folder) {
    memset(folder, 0, sizeof *folder);
    folder->base = folder->staging = folder->own = -1;
}

// Closes what a folder that failed to be made holds, so that it can be
// made elsewhere.
static void ForgetFolder(SaveFolder *folder) {
    const int fds[] = {folder->own, folder->staging, folder->base};
    for (int fd : fds) {
        if (fd >= 0) close(fd);
    }
    ResetFolder(folder);
}

int OpenSaveFolder(const SaveTarget *target, int beside_only, SaveFolder *folder) {
    ResetFolder(folder);
    int status = kSaveInPlaceInstead;
    if (target->folder >= 0) {
        folder->base = fcntl(target->folder, F_DUPFD_CLOEXEC, 0);
        status = folder->base >= 0 ? MakeSaveFolderIn(&target->folder_st, target, folder) : XpmOpenFailed;
        folder->beside = status == XpmSuccess;
    }
    if (status == kSaveInPlaceInstead && !beside_only) {
        ForgetFolder(folder);
        struct stat st;
        folder->base = open(kFallbackBase, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder->base >= 0 && fstat(folder->base, &st) == 0) {
            status = MakeSaveFolderIn(&st, target, folder);
        }
    }
    return status;
}

// Removes this save's folder from parent; it is emptied first only when it
// holds something (a copy kept, a plain text left by a failure).
static void RemoveOwnFolder(const SaveFolder *folder, int parent) {
    if (unlinkat(parent, folder->own_name, AT_REMOVEDIR) == 0 || errno != ENOTEMPTY) return;
    EmptyFolder(folder->own);
    (void)unlinkat(parent, folder->own_name, AT_REMOVEDIR);
}

int OpenOwnFile(const SaveFolder *folder, const char *name) {
    int fd = openat(folder->own, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES && fchmodat(folder->own, name, 0600, AT_SYMLINK_NOFOLLOW) == 0) {
        fd = openat(folder->own, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    return fd;
}

int SyncFile(int fd) {
    return fsync(fd) == 0 || errno == EINVAL || errno == EROFS || errno == ENOTSUP;
}

void CloseSaveFolder(SaveFolder *folder) {
    if (folder->own >= 0 && !folder->keep) {
        if (folder->staging >= 0) {
            RemoveOwnFolder(folder, folder->staging);
        } else {
            // Made where others may rename entries: removed only while the
            // name still holds it.
            struct stat st;
            if (fstatat(folder->base, folder->own_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                st.st_dev == folder->own_dev && st.st_ino == folder->own_ino) {
                RemoveOwnFolder(folder, folder->base);
            }
        }
    }
    if (folder->own >= 0) close(folder->own);
    // The last save out removes the staging folder; one that is making its
    // folder holds it shared, and one still at work has its folder in it.
    // The folder is removed by its name, so only while the name is still
    // its own: once another save has removed it, the name may stand for a
    // new staging folder that a save has just made and not yet locked.
    struct stat held, named;
    char name[32];
    StagingName(name, sizeof name);
    if (folder->staging >= 0 && Lock(folder->staging, LOCK_EX | LOCK_NB) &&
        fstat(folder->staging, &held) == 0 && held.st_nlink > 0 &&
        fstatat(folder->base, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == held.st_ino &&
        named.st_dev == held.st_dev) {
        (void)unlinkat(folder->base, name, AT_REMOVEDIR);
    }
    if (folder->staging >= 0) close(folder->staging);
    if (folder->base >= 0) close(folder->base);
    ResetFolder(folder);
}
