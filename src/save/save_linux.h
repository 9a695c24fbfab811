// SPDX-License-Identifier: MIT
// The save on Linux, for folders that other users may write.
//
// Nothing found on disk is taken for what its name says. The host's path is
// walked one name at a time, following a symbolic link only where the
// kernel's fs.protected_symlinks rule would, whatever the sysctl says; from
// then on the target's folder, the target and everything the save makes are
// reached through descriptors (openat, renameat, fgetxattr...), and libXpm
// writes through /proc/self/fd/N/NAME, so that renaming a folder or
// planting a link changes nothing. A folder the save makes has a name nobody
// can foresee and is checked to be the user's after it is opened. What a
// killed save left is looked at only where no other user could have put it
// there, and a record in it names a file only by its folder's identity and
// its name in that folder, never by a path.
#ifndef XPMPLUGIN_SAVE_LINUX_H
#define XPMPLUGIN_SAVE_LINUX_H

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

#include "libxpm.h"

// Returned by the steps of a save when a rename cannot keep what the target
// is: the save then rewrites the target in place. Not a libXpm status.
enum { kSaveInPlaceInstead = 256 };

// --- The target --------------------------------------------------------------

struct SaveTarget {
    int folder;  // O_PATH descriptor of the folder that holds the target,
                 // or -1 when a /proc link led to it (no folder known)
    struct stat folder_st;
    char *name;  // its name in folder (from malloc), NULL without one
    int file;    // O_PATH descriptor of the entry, -1 when there is none yet
    struct stat file_st;
};

// Walks path to the entry it names. XpmSuccess with *target filled (file -1
// for a name not yet taken); XpmOpenFailed when a folder on the way is
// missing or is no folder, a link is refused or leads round, or the path
// names a folder; XpmNoMemory. *target is fit for ReleaseSaveTarget on
// every return.
int FindSaveTarget(const char *path, SaveTarget *target);

void ReleaseSaveTarget(SaveTarget *target);

// fs.protected_regular and fs.protected_fifos at the levels Debian sets
// (2 and 1): 0 when the target belongs to neither this user nor the
// folder's owner and is a regular file in a sticky folder that group or
// others may write, or a FIFO in a sticky world-writable one, which
// open(O_CREAT) would be refused; else 1.
int MayWriteExisting(const SaveTarget *target);

// 1 when the process may write to the entry (the kernel's own check on the
// open descriptor, effective IDs).
int MayWriteTarget(const SaveTarget *target);

// "/proc/self/fd/N", or with name "/proc/self/fd/N/name": a path that
// reaches what descriptor fd holds whatever happens to the names on the
// way. out must hold kProcPathSize bytes.
enum { kProcPathSize = 40 + 256 };
void ProcPath(char *out, int fd, const char *name);

// 1 when no user but this one (and root) can add, rename or remove this
// user's entries in the folder described by st: a folder of this user's or
// root's that no one else may write, or a sticky one.
int FolderKeepsOwnEntries(const struct stat *st);

// --- The save's own folder ---------------------------------------------------
// Each save makes a folder of its own, 0700: beside the target when its
// folder takes one, else in /var/tmp. Where the folder it is made in keeps
// this user's entries (FolderKeepsOwnEntries), it goes inside the user's
// staging folder ".xpm-UID" there, which lets the next save find what a
// killed one left; elsewhere it is made directly, as ".xpm-UID-RANDOM", and
// what a killed save leaves there stays (a name another user could have
// made or moved is never acted on). The save holds an exclusive flock on
// its folder while it runs (in a staging folder, so that a later save can
// tell a killed one's; elsewhere, so that no other save of the user's can
// take it for its own when another user moves it); the staging folder is
// locked shared while a save makes its folder and exclusively while dead
// folders are cleared, so that no folder is taken for dead while it is
// being made.

struct SaveFolder {
    int base;           // the folder it is in: the target's folder or /var/tmp
    int staging;        // the staging folder in base, or -1
    int own;            // this save's folder
    char own_name[48];  // its name in staging (or in base)
    dev_t own_dev;
    ino_t own_ino;
    int beside;  // base is the target's folder
    int keep;    // leave it: it holds the only copy of a file's old bytes
};

// Makes the save's folder for target, beside it or else in /var/tmp (only
// beside when beside_only is set), clearing away and repairing what killed
// saves left in a staging folder it opens. XpmSuccess; kSaveInPlaceInstead
// when no folder can be made anywhere it may go; XpmOpenFailed when there
// is no room; XpmNoMemory. *folder is fit for CloseSaveFolder on every
// return.
int OpenSaveFolder(const SaveTarget *target, int beside_only, SaveFolder *folder);

// Removes the save's folder and what the save put in it (unless keep is
// set), and the staging folder when no other save uses it.
void CloseSaveFolder(SaveFolder *folder);

// A file of the save's folder, for reading even where the umask left its
// owner no read bit (the file is the save's own, in its own folder); -1.
int OpenOwnFile(const SaveFolder *folder, const char *name);

// fsync, 1 also where the file system has no sync to offer (a write there
// is no less safe than any other).
int SyncFile(int fd);

// Names the save uses in its folder beside the new file; '#' is in no name
// TamedFileName makes.
static const char kOldBytesFile[] = "#old";
static const char kRecordFile[] = "#target";
static const char kRecordDraftFile[] = "#target.new";

// --- Putting the new file in place -------------------------------------------

// Gives the new file (name in folder) the owner, group, permission bits
// and extended attributes of the existing regular target, read from the
// target's own descriptor, writes it to the disk when durable is set, and
// renames it over the target's name. XpmSuccess; kSaveInPlaceInstead when
// any of that cannot be kept or the rename cannot reach the target;
// XpmOpenFailed. On failure the target is untouched.
int ReplaceByRename(const SaveFolder *folder, const char *name, const SaveTarget *target, int durable);

// Copies the new file (name in folder) over the regular target's bytes
// through the target's descriptor. The old bytes are copied into the folder
// first (and written to the disk) with a record of the target, so that a
// failed write puts them back and a killed one leaves them for the next
// save. XpmSuccess; XpmOpenFailed when no copy can be kept (the target
// untouched) or the write failed (the old bytes back in place);
// XpmNoMemory.
int RewriteInPlace(SaveFolder *folder, const char *name, const SaveTarget *target);

// A killed save's folder dead, found by a save of target: when it records a
// rewrite in place of a file in target's folder that was cut off, the file
// gets its old bytes back. 1 when the folder may go, 0 when it holds a copy
// that must stay (a file elsewhere, or one that could not be put back).
int RepairInterruptedRewrite(int dead, const SaveTarget *target);

// --- Compressed output ---------------------------------------------------------

// Compresses what plain_fd holds from its position on into packed_fd as
// how asks; with check set, then decodes packed_fd from its start, as the
// module's reader decodes it, and compares it with plain_fd's bytes.
// Always closes packed_fd. XpmSuccess, XpmOpenFailed or XpmNoMemory.
int CompressInto(int plain_fd, int packed_fd, int how, int check);

#endif
