// SPDX-License-Identifier: MIT
// The save on Windows: the file a save replaces, the save's private folder,
// and the two ways of putting the new file in place, all reached by path
// (windows_files.h tells the paths' form).
#ifndef XPMPLUGIN_SAVE_WIN32_H
#define XPMPLUGIN_SAVE_WIN32_H

#include <stddef.h>
#include <stdint.h>

#include "libxpm.h"
#include "save/save.h"

// Returned by the steps of a save when a rename cannot keep what the target
// is, or cannot reach it: the save then rewrites the target in place. Not a
// libXpm status.
enum { kSaveInPlaceInstead = 256 };

// --- The file a save replaces ------------------------------------------------
// Read from the file system before libXpm writes anything.

enum SaveTargetKind {
    kTargetMissing,  // nothing there yet: a new file
    kTargetRegular,  // an existing regular file
    kTargetOther,    // a device, FIFO, directory, a symbolic link that leads
                     // nowhere, or a path that cannot be examined
};

struct SaveTarget {
    SaveTargetKind kind;
    char *path;  // the file a save replaces: where symbolic links lead
    uint64_t size;
    uint64_t device, inode;  // which file it is, to find it again
    // The folder it is in (where path leads), by the same numbers.
    uint64_t folder_volume, folder_index;
    int folder_known;
    unsigned int mode;  // permission bits, set-id and sticky bits included
    long owner, group;
    int more_links;     // more than one hard link
    int foreign_owner;  // an owner a new file of this process cannot get
    int rename_loses;   // something a new file cannot be given (Windows:
                        // a reparse point that is more than a link, a
                        // name the process may not take away)
    int writable;       // the process may write to the file
    int cloud;          // a cloud file: replaced by ReplaceFileW itself
};

// Fills *target for the file path names. XpmSuccess, or XpmNoMemory with
// nothing to release.
int ExamineSaveTarget(const char *path, SaveTarget *target);

void ReleaseSaveTarget(SaveTarget *target);

// 1 when path names, with no link on the way, a file of the process's own
// user: one that a concurrent save of the user's may have put there, never
// one another user planted or a link of theirs leads to.
int IsUsersOwnFileAt(const char *path);

// The folder of path in the save's form (up to its last '/', or "." for a
// bare name), from malloc; NULL when out of memory. A drive's root comes
// out as "C:", for joining names to (WideFolderPath opens it).
char *FolderOf(const char *path);

// --- The save's private folder -----------------------------------------------
// Every save of a file makes a folder of its own inside the user's staging
// folder ".xpm-USER": beside the target, where a rename reaches it, or in
// the user's own folder for local application data (for every rewrite in
// place, and for a file whose own folder takes no new entry). What a save
// over an existing file keeps there is the saving user's alone until the
// file is in place: the folder is made with an access list of its own,
// which everything made in it inherits, for Windows checks a file's own
// list, not its folder's; a new file is staged as its folder makes anything
// new, which a rename keeps. The save holds its folder open while it runs;
// a later save that finds a folder nobody holds knows its save was killed,
// repairs a target that save was rewriting in place, and removes the
// folder. Staging folders are listed only when they already exist.

struct SaveFolder {
    char *path;        // this save's folder (from malloc)
    char *name;        // the new file's name in it: the target's, tamed for libXpm
    char *file;        // where libXpm writes it: path/name, or a shorter alias
    int beside;        // the folder is on the target's file system, in its folder
    int in_staging;    // in a staging folder ".xpm-USER", not made directly
    int base_trusted;  // beside a target in a folder only the user may change
    int keep;          // leave the folder for a later save to repair from
    // A new file made directly in the target's folder (NULL when there is
    // none), of which the file above is a second name, and its identity.
    char *direct;
    uint64_t direct_volume, direct_index;
    intptr_t handles[2];  // the platform's, at the indices below
};

enum SaveFolderHandle {
    kOwnFolderHandle,  // this save's folder
    kNewFileHandle,    // the new file made directly in the target's folder
};
enum { kSaveFolderHandles = 2 };

// The files a save may keep in its folder beside the new one: the old
// bytes of a target rewritten in place, and the record naming that target
// (with its draft). '#' is in no name TamedFileName makes.
static const char kOldBytesFile[] = "#old";
static const char kRecordFile[] = "#target";
static const char kRecordDraftFile[] = "#target.new";

// Makes the save's folder for target (path: the name the host gave, which
// names the new file). XpmSuccess; kSaveInPlaceInstead when there is no
// folder to be had for a file that does not exist yet (libXpm then tries to
// create it itself); XpmOpenFailed when there is no room; XpmNoMemory. On
// failure *folder holds nothing to release but is still fit for
// CloseSaveFolder.
int OpenSaveFolder(const SaveTarget *target, const char *path, SaveFolder *folder);

// Moves the save from its folder beside the target to a new one in the
// user's own folder, the new file copied there, for a rewrite in place that
// was found needed only once the new file was written (a volume that makes
// no links and keeps no attributes). XpmSuccess with *folder the new one
// (the old removed), or the status a failure means (*folder as it was).
int MoveSaveToUserFolder(SaveFolder *folder);

// 1 when folder->path still leads to the folder the save holds. Windows
// keeps a held folder, and every folder above it, from being renamed; a
// native process under Wine is bound by no such rule, so the steps that go
// by path into the folder look first.
int IsSaveFolderWhereItWas(const SaveFolder *folder);

// The path of another file in the save's folder, from malloc; NULL when out
// of memory. Names holding '#' never clash with the new file's name.
char *SaveFolderPath(const SaveFolder *folder, const char *name);

// Removes the folder with what it holds (unless keep is set), and the
// staging folder when no other save uses it; releases everything.
void CloseSaveFolder(SaveFolder *folder);

// A killed save's folder, found unheld by a later save whose target is in
// target_folder (a path the save itself has, which has the identity
// given): when the killed save was rewriting a file of that same folder in
// place and the file is cut off, it gets its old bytes back. Nothing else
// is touched. 1 when the folder may go: it never touched its target, or
// the target is whole, repaired, or no longer there; 0 while it may still
// be needed (another folder's file, a record that cannot be read now).
int RepairInterruptedRewrite(const char *stale_folder, const char *target_folder, uint64_t folder_volume,
                             uint64_t folder_index);

// Before a save of target: what killed rewrites in place of files in the
// target's folder left in the user's own staging folder is repaired and
// cleared, where only the user can have put it there.
void RepairKilledRewrites(const SaveTarget *target);

// A new file (no target yet) beside it: made directly in the target's
// folder base, so that it gets the access list the folder gives a new file
// there (entries it does not pass on further included), and given the
// target's name in the save's folder as a second name for libXpm to write
// through (new_file_beside_win32.cc). Where no such file or link can be
// had, nothing changes: the new file is made in the save's folder.
void StageNewFileBeside(SaveFolder *folder, const char *base);

// 1 when the new file made directly beside holds length bytes: what libXpm
// wrote through its second name reached it.
int NewFileBesideHolds(const SaveFolder *folder, uint64_t length);

// Renames the new file made directly beside over to target_path, which
// must not exist: XpmSuccess, or XpmOpenFailed with nothing changed.
int PlaceNewFileBeside(SaveFolder *folder, const char *target_path);

// Removes the new file made directly beside, when the save did not place
// it; called by CloseSaveFolder.
void ForgetNewFileBeside(SaveFolder *folder);

// --- The plan and its two ways -----------------------------------------------

enum SaveMethod {
    kSaveByRename,  // the new file renamed over the target
    kSaveInPlace,   // the target rewritten with the new file's bytes
};

// By rename for a new file, or for a regular file that a new one can stand
// in for completely: one link, an owner the process can give, a private
// folder beside it. In place otherwise.
SaveMethod ChooseSaveMethod(const SaveTarget *target, const SaveFolder *folder);

// Gives the new file in folder the owner, group, permission bits and
// extended attributes (ACLs and security labels among them) of an existing
// regular target, writes it to the disk first when durable is set, and
// renames it over target->path. XpmSuccess; kSaveInPlaceInstead when any of
// that cannot be kept or the rename cannot reach the target; XpmOpenFailed.
// On failure the target is untouched.
int MoveIntoPlace(SaveFolder *folder, const SaveTarget *target, int durable);

// Writes the folder holding target->path to the disk, so that its new
// entry survives a crash.
void SyncTargetFolder(const SaveFolder *folder, const SaveTarget *target);

// Copies the new file in folder over the target's bytes. The old bytes are
// kept in the folder first (and written to the disk), so that a failed write
// puts them back; a killed one leaves them for the next save to put back.
// XpmSuccess; XpmOpenFailed when no copy can be kept (the target untouched),
// or when the write failed (the old bytes back in place).
int RewriteInPlace(SaveFolder *folder, const SaveTarget *target);

// --- Files, as the save handles them ----------------------------------------
// Descriptors of the platform's C library, read with files.h's
// ReadFromFile and closed with its CloseFile.

// The file at path for reading its bytes as they are (no text mode); or -1.
int OpenForCopying(const char *path);

// The existing file at path, for reading and writing, neither created nor
// truncated, and only when it is still the file identified (device and
// inode); or -1.
int OpenForRewrite(const char *path, uint64_t device, uint64_t inode);

// Which file path names, without following a link: 1 with *volume and
// *index set, 0 when there is none, -1 when it cannot be told.
int FileIdentityAt(const char *path, uint64_t *volume, uint64_t *index);

// A new file at path for writing, private to the process's user; or -1.
int CreatePrivateFile(const char *path);

// Writes the file's data to the disk; 1 on success, also where the file
// system has no such thing to do.
int SyncFile(int fd);

// Renames from over to, which may exist; 1 on success.
int RenameFile(const char *from, const char *to);

// Removes the file at path; 1 on success.
int RemoveFile(const char *path);

// --- libXpm's writer on this platform ----------------------------------------

// The same file as path, spelled so that libXpm finds its base name, after
// which it names the file's C array (the text past the last '/', with '.'
// and '-' turned into '_'): its absolute form, as the system makes it when
// it opens a file, with '\' turned into '/', since "C:\images\icon_xpm" is
// no C identifier.
// XpmSuccess with *result set (and *copy, when not NULL, to free
// afterwards), or XpmNoMemory.
int PathForLibXpmWriter(const char *path, const char **result, char **copy);

// --- Checking a save ---------------------------------------------------------

// For an uncompressed name: XpmSuccess when path is a regular file of the
// exact length libXpm writes for xpm under that name, or not a regular file
// at all (a device or a pipe cannot be measured); else XpmOpenFailed.
int CheckSavedFile(const char *path, const XpmImage *xpm);

#endif
