// SPDX-License-Identifier: MIT
// The save's private folder on Linux. The user's staging folder ".xpm-UID"
// is locked with flock(2): shared while a save makes its own folder in it,
// exclusive while a save clears out what killed saves left, so that no
// folder is ever taken for a killed save's while it is being made. Each save
// holds an exclusive lock on its own folder until it is done; a folder whose
// lock can be had belongs to no running save. A save's folder is named by
// getrandom(2), and everything in it is reached relative to descriptors, so
// that a target close to PATH_MAX still gets its private folder (libXpm,
// which takes a path, then writes through /proc/self/fd).
#include <errno.h>
#include <fcntl.h>
#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "save/save.h"

// Where a target whose own folder takes no new entry keeps its copy: a
// folder whose files outlive a reboot, and the same for every save, so
// that the next one finds what a killed one left.
static const char kSharedFolder[] = "/var/tmp";

// How many of a killed save's folders one save clears away at most, so
// that a save's own time stays bounded.
static const int kMostStaleFolders = 64;

// The user's staging folder: one per user, so that no user's save waits
// for or clears away another's.
static void StagingName(char *name, size_t size) {
    (void)snprintf(name, size, ".xpm-%lu", (unsigned long)geteuid());
}

static int Handle(const SaveFolder *folder, int which) {
    return (int)folder->handles[which];
}

// The folder of path (up to its last '/', or "."), from malloc.
static char *FolderOf(const char *path) {
    const char *slash = strrchr(path, '/');
    if (!slash) return strdup(".");
    if (slash == path) return strdup("/");
    return strndup(path, (size_t)(slash - path));
}

// folder/name, or a short alias of it through fd (the folder's descriptor)
// when the path is too long for the kernel to take.
static char *PathIn(const char *folder, int fd, const char *name) {
    char *path = JoinPath(folder, name);
    if (!path || strlen(path) < PATH_MAX) return path;
    free(path);
    char alias[64];
    (void)snprintf(alias, sizeof alias, "/proc/self/fd/%d", fd);
    return JoinPath(alias, name);
}

// What a failed mkdir or open of a folder means for the save.
static int FolderFailure(int error) {
    switch (error) {
        case ENOMEM:
            return XpmNoMemory;
        case ENOSPC:
        case EDQUOT:
        case EMLINK:
        case EIO:
            // No room: rewriting in place would cut the old file on a disk
            // that may not take the new one either.
            return XpmOpenFailed;
        default:
            // Not writable, read-only, missing, not a folder, a name taken
            // by something else: the save goes on without a folder here.
            return kSaveInPlaceInstead;
    }
}

// Opens the folder name in base as a folder of this user's, with owner
// rwx whatever the umask (a fresh one is ours to set; rwx, and set-group-ID
// kept, so that new files in it take the group a file beside the target
// would). -1 with errno set.
static int OpenOwnFolder(int base, const char *name, int fresh) {
    int fd = openat(base, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES && fresh && fchmodat(base, name, 0700, 0) == 0) {
        fd = openat(base, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (!fresh && (st.st_mode & 0077) != 0) ||
        (fresh && fchmod(fd, 0700 | (st.st_mode & S_ISGID)) != 0)) {
        close(fd);
        errno = EEXIST;
        return -1;
    }
    return fd;
}

// Retries flock through signals; 1 when the lock is had.
static int Lock(int fd, int operation) {
    int rc;
    do {
        rc = flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// Removes every entry of the folder fd (a save's folder holds files only).
static void EmptyFolder(int fd) {
    int listing = dup(fd);
    DIR *dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0) close(listing);
        return;
    }
    struct dirent *entry;
    while ((entry = readdir(dir)) != nullptr) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        (void)unlinkat(fd, entry->d_name, 0);
    }
    closedir(dir);
}

// Clears away the folders in the staging folder that no running save holds,
// repairing a target that one of them was rewriting. Called with the
// staging folder locked exclusively, so no save is making its folder.
static void ClearKilledSaves(int staging, const char *staging_path) {
    int listing = dup(staging);
    DIR *dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0) close(listing);
        return;
    }
    int cleared = 0;
    struct dirent *entry;
    while (cleared < kMostStaleFolders && (entry = readdir(dir)) != nullptr) {
        const char *name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        int fd = openat(staging, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOTDIR || errno == ELOOP) (void)unlinkat(staging, name, 0);
            continue;
        }
        if (Lock(fd, LOCK_EX | LOCK_NB)) {
            char *path = PathIn(staging_path, staging, name);
            if (path) RepairInterruptedRewrite(path);
            free(path);
            EmptyFolder(fd);
            (void)unlinkat(staging, name, AT_REMOVEDIR);
            cleared++;
        }
        close(fd);
    }
    closedir(dir);
}

// Opens (making it when missing) the user's staging folder in base and
// leaves it locked shared, with what killed saves left cleared away when no
// other save is making its folder. The descriptor, or -1 with *status set.
static int OpenStaging(int base, const char *base_path, const char *name, int *status) {
    // A save that removes the staging folder as this one opens it leaves a
    // folder that is no longer linked: then it is made again.
    for (int attempt = 0; attempt < 8; attempt++) {
        const int fresh = mkdirat(base, name, 0700) == 0;
        if (!fresh && errno != EEXIST) {
            *status = FolderFailure(errno);
            return -1;
        }
        int fd = OpenOwnFolder(base, name, fresh);
        if (fd < 0) {
            if (errno == ENOENT) continue;
            *status = FolderFailure(errno);
            return -1;
        }
        if (Lock(fd, LOCK_EX | LOCK_NB)) {
            struct stat st;
            if (!fresh && fstat(fd, &st) == 0 && st.st_nlink > 0) {
                char *path = JoinPath(base_path, name);
                if (path) ClearKilledSaves(fd, path);
                free(path);
            }
            (void)Lock(fd, LOCK_SH);
        } else if (errno == EWOULDBLOCK) {
            (void)Lock(fd, LOCK_SH);
        }
        // Without locks (a file system that has none) nothing is ever
        // cleared, and the save goes on.
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_nlink == 0) {
            close(fd);
            continue;
        }
        return fd;
    }
    *status = XpmOpenFailed;
    return -1;
}

// Makes this save's folder in the staging folder, locked: XpmSuccess with
// *fd and *name (from malloc) set.
static int MakeOwnFolder(int staging, int *fd, char **name) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 16; attempt++) {
        unsigned char bits[12];
        if (getrandom(bits, sizeof bits, 0) != (ssize_t)sizeof bits) return XpmOpenFailed;
        char candidate[sizeof bits + 1];
        for (size_t i = 0; i < sizeof bits; i++) candidate[i] = kLetters[bits[i] % (sizeof kLetters - 1)];
        candidate[sizeof bits] = '\0';
        if (mkdirat(staging, candidate, 0700) != 0) {
            if (errno == EEXIST) continue;
            return FolderFailure(errno) == kSaveInPlaceInstead ? XpmOpenFailed : FolderFailure(errno);
        }
        *fd = OpenOwnFolder(staging, candidate, 1);
        int status = *fd >= 0 ? XpmSuccess : XpmOpenFailed;
        *name = status == XpmSuccess ? strdup(candidate) : nullptr;
        if (status == XpmSuccess && !*name) status = XpmNoMemory;
        if (status == XpmSuccess) {
            (void)Lock(*fd, LOCK_EX | LOCK_NB);
            return XpmSuccess;
        }
        if (*fd >= 0) close(*fd);
        *fd = -1;
        (void)unlinkat(staging, candidate, AT_REMOVEDIR);
        return status;
    }
    return XpmOpenFailed;
}

// Makes the save's folder in the staging folder of base (whose path is
// base_path): XpmSuccess with the folder's handles and paths set.
static int MakeSaveFolderIn(int base, const char *base_path, SaveFolder *folder) {
    char staging_name[32];
    StagingName(staging_name, sizeof staging_name);
    int status = XpmSuccess;
    int staging = OpenStaging(base, base_path, staging_name, &status);
    if (staging < 0) return status;
    folder->handles[kStagingFolderHandle] = staging;
    int own = -1;
    char *own_name = nullptr;
    status = MakeOwnFolder(staging, &own, &own_name);
    (void)flock(staging, LOCK_UN);
    if (status != XpmSuccess) return status;
    char *staging_path = JoinPath(base_path, staging_name);
    folder->path = staging_path ? JoinPath(staging_path, own_name) : nullptr;
    free(staging_path);
    if (!folder->path) {
        close(own);
        (void)unlinkat(staging, own_name, AT_REMOVEDIR);
        free(own_name);
        return XpmNoMemory;
    }
    free(own_name);
    folder->handles[kOwnFolderHandle] = own;
    folder->file = SaveFolderPath(folder, folder->name);
    return folder->file ? XpmSuccess : XpmNoMemory;
}

// Opens the folder at path as the base of a staging folder: XpmSuccess with
// the base handle set, or the status a failed open means.
static int OpenBase(const char *path, SaveFolder *folder) {
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FolderFailure(errno);
    folder->handles[kBaseFolderHandle] = fd;
    return XpmSuccess;
}

// Closes the handles and frees the paths of a folder that failed to be made
// in one place, so that it can be made in another.
static void ForgetFolder(SaveFolder *folder) {
    for (int i = 0; i < 3; i++) {
        if (Handle(folder, i) >= 0) close(Handle(folder, i));
        folder->handles[i] = -1;
    }
    free(folder->path);
    free(folder->file);
    folder->path = folder->file = nullptr;
}

int OpenSaveFolder(const SaveTarget *target, const char *path, SaveFolder *folder) {
    memset(folder, 0, sizeof *folder);
    for (int i = 0; i < 3; i++) folder->handles[i] = -1;
    folder->name = TamedFileName(path);
    if (!folder->name) return XpmNoMemory;
    if (folder->name[0] == '\0') return kSaveInPlaceInstead;
    char *beside = FolderOf(target->path);
    if (!beside) return XpmNoMemory;
    int status = OpenBase(beside, folder);
    if (status == XpmSuccess) status = MakeSaveFolderIn(Handle(folder, kBaseFolderHandle), beside, folder);
    free(beside);
    folder->beside = status == XpmSuccess;
    if (status == kSaveInPlaceInstead && target->kind == kTargetRegular) {
        // An existing file in a folder that takes no new entry is rewritten
        // in place, its copy kept where every such save looks.
        ForgetFolder(folder);
        status = OpenBase(kSharedFolder, folder);
        if (status == XpmSuccess)
            status = MakeSaveFolderIn(Handle(folder, kBaseFolderHandle), kSharedFolder, folder);
        // No copy can be kept: the save is refused.
        if (status == kSaveInPlaceInstead) status = XpmOpenFailed;
    }
    return status;
}

char *SaveFolderPath(const SaveFolder *folder, const char *name) {
    return PathIn(folder->path, Handle(folder, kOwnFolderHandle), name);
}

void CloseSaveFolder(SaveFolder *folder) {
    const int own = Handle(folder, kOwnFolderHandle), staging = Handle(folder, kStagingFolderHandle),
              base = Handle(folder, kBaseFolderHandle);
    if (own >= 0 && !folder->keep) {
        // The save knows what it put there; only something else (a
        // compressor's leftover) makes the folder worth listing.
        const char *const files[] = {folder->name, kOldBytesFile, kRecordFile, kRecordDraftFile};
        for (const char *file : files) (void)unlinkat(own, file, 0);
        const char *own_name = strrchr(folder->path, '/') + 1;
        if (unlinkat(staging, own_name, AT_REMOVEDIR) != 0 && errno == ENOTEMPTY) {
            EmptyFolder(own);
            (void)unlinkat(staging, own_name, AT_REMOVEDIR);
        }
    }
    if (own >= 0) close(own);
    // The last save out removes the staging folder; one that is making its
    // folder holds it shared, and one still at work has its folder in it.
    // The folder is removed by its name, so only while the name is still
    // its own: once another save has removed it, the name may stand for a
    // new staging folder that a save has just made and not yet locked.
    struct stat st;
    if (staging >= 0 && Lock(staging, LOCK_EX | LOCK_NB) && fstat(staging, &st) == 0 && st.st_nlink > 0) {
        char name[32];
        StagingName(name, sizeof name);
        (void)unlinkat(base, name, AT_REMOVEDIR);
    }
    if (staging >= 0) close(staging);
    if (base >= 0) close(base);
    free(folder->file);
    free(folder->path);
    free(folder->name);
    memset(folder, 0, sizeof *folder);
    for (int i = 0; i < 3; i++) folder->handles[i] = -1;
}
