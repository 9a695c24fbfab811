// SPDX-License-Identifier: MIT
// Saving a built XpmImage: everything between libXpm's writer and the
// finished file. libXpm writes the new file into a private folder of the
// save's own; once it is checked complete it is renamed over the target, or,
// where a rename would change what the file is, copied into the target with
// the old bytes kept until the new ones are on the disk. libXpm's writer
// ignores failed writes and reports success, so every file is measured
// against the exact length libXpm writes for the image.
#ifndef XPMPLUGIN_SAVE_H
#define XPMPLUGIN_SAVE_H

#include <stddef.h>
#include <stdint.h>

#include "libxpm.h"

// Has libXpm write xpm to path (NULL: standard output) so that the save
// either completes or leaves the target as it was; XpmSuccess only for a
// complete file (as far as a file can be checked: not a device or a pipe).
// XpmOpenFailed, XpmNoMemory or libXpm's own status otherwise.
int SaveXpmImage(const char *path, XpmImage *xpm);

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
    unsigned int mode;       // permission bits, set-id and sticky bits included
    long owner, group;
    int more_links;     // more than one hard link
    int foreign_owner;  // an owner a new file of this process cannot get
    int rename_loses;   // something a new file cannot be given (Windows:
                        // a reparse point that is more than a link, a
                        // name the process may not take away)
    int writable;       // the process may write to the file
};

// Fills *target for the file path names. XpmSuccess, or XpmNoMemory with
// nothing to release.
int ExamineSaveTarget(const char *path, SaveTarget *target);

void ReleaseSaveTarget(SaveTarget *target);

// --- The save's private folder -----------------------------------------------
// Every save of a file makes a folder of its own inside the user's staging
// folder ".xpm-UID": beside the target, where a rename reaches it, or, for a
// file whose own folder takes no new entry, in the system's folder for
// temporary files that outlive a reboot (Windows: the user's own folder for
// local application data, also for every rewrite in place). What a save
// over an existing file keeps there is the saving user's alone until the
// file is in place (Windows: the folder is made with an access list of its
// own, which everything made in it inherits, for Windows checks a file's
// own list, not its folder's); a new file is staged as its folder makes
// anything new, which a rename keeps. The save holds a lock on its folder
// while it runs; a later save that finds a folder nobody holds knows its save
// was killed, repairs a target that save was rewriting in place, and removes
// the folder. Staging folders are listed only when they already exist.

struct SaveFolder {
    char *path;           // this save's folder (from malloc)
    char *name;           // the new file's name in it: the target's, tamed for libXpm
    char *file;           // where libXpm writes it: path/name, or a shorter alias
    int beside;           // the folder is on the target's file system, in its folder
    int keep;             // leave the folder for a later save to repair from
    intptr_t handles[3];  // the platform's, at the indices below
};

enum SaveFolderHandle {
    kStagingFolderHandle,  // the user's staging folder
    kOwnFolderHandle,      // this save's folder in it
    kBaseFolderHandle,     // the folder the staging folder is in
};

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

// The path of another file in the save's folder, from malloc; NULL when out
// of memory. Names holding '#' never clash with the new file's name.
char *SaveFolderPath(const SaveFolder *folder, const char *name);

// Removes the folder with what it holds (unless keep is set), and the
// staging folder when no other save uses it; releases everything.
void CloseSaveFolder(SaveFolder *folder);

// A killed save's folder, found unheld by a later save before it removes
// it: when the killed save was rewriting its target in place and the target
// is cut off, the target gets its old bytes back. Nothing else is touched.
void RepairInterruptedRewrite(const char *stale_folder);

// --- The plan and its two ways -----------------------------------------------

enum SaveMethod {
    kSaveByRename,  // the new file renamed over the target
    kSaveInPlace,   // the target rewritten with the new file's bytes
};

// By rename for a new file, or for a regular file that a new one can stand
// in for completely: one link, an owner the process can give, a private
// folder beside it. In place otherwise.
SaveMethod ChooseSaveMethod(const SaveTarget *target, const SaveFolder *folder);

// folder and name joined with '/', from malloc; NULL when out of memory.
char *JoinPath(const char *folder, const char *name);

// The base name of path with every byte other than an ASCII letter, digit,
// '_', '.' or '-' turned into '_', from malloc; NULL when out of memory.
// libXpm names the C array after it.
char *TamedFileName(const char *path);

// Gives the new file in folder the owner, group, permission bits and
// extended attributes (ACLs and security labels among them) of an existing
// regular target, writes it to the disk first when durable is set, and
// renames it over target->path. XpmSuccess; kSaveInPlaceInstead when any of
// that cannot be kept or the rename cannot reach the target; XpmOpenFailed.
// On failure the target is untouched.
int MoveIntoPlace(const SaveFolder *folder, const SaveTarget *target, int durable);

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
// Descriptors of the platform's C library, read with query.h's
// ReadFromFile and closed with its CloseFile.

// The file at path for reading its bytes as they are (no text mode); or -1.
int OpenForCopying(const char *path);

// The existing file at path, for writing, neither created nor truncated,
// and only when it is still the file identified (device and inode); or -1.
int OpenForRewrite(const char *path, uint64_t device, uint64_t inode);

// A new file at path for writing, private to the process's user; or -1.
int CreatePrivateFile(const char *path);

// 1 when all size bytes are written, else 0.
int WriteToFile(int fd, const unsigned char *bytes, size_t size);

// Cuts the file to nothing; 1 on success.
int EmptyFile(int fd);

// Writes the file's data to the disk; 1 on success, also where the file
// system has no such thing to do.
int SyncFile(int fd);

// Renames from over to, which may exist; 1 on success.
int RenameFile(const char *from, const char *to);

// Removes the file at path; 1 on success.
int RemoveFile(const char *path);

// --- The signal guard --------------------------------------------------------
// Keeps the signals a write can raise from reaching the host while libXpm
// (or the module's compressor) writes. libXpm ignores failed writes, but the
// kernel also signals some of them, and the default action of both signals
// ends the host: SIGPIPE for a write into a closed pipe (a FIFO or standard
// output whose reader went away), SIGXFSZ for a write past the process's
// file-size limit. Such a write failed, so the save did too.

struct WriteSignalGuard {
    int blocked;     // one bit per guarded signal that the guard blocked
    char mask[128];  // the thread's signal mask before the guard, opaque
};

// Blocks SIGPIPE and SIGXFSZ for the calling thread; a signal already
// pending is the host's and stays unguarded.
void StartWriteSignalGuard(WriteSignalGuard *guard);

// Takes back what the calling thread's writes raised since the start, hands
// any such signal that someone else sent back to the host, and restores the
// signal mask. 1 when a write raised one (it lost data), else 0.
int EndWriteSignalGuard(WriteSignalGuard *guard);

// --- libXpm's writer on this platform ----------------------------------------

// The same file as path, spelled so that libXpm finds its base name, after
// which it names the file's C array (the text past the last '/', with '.'
// and '-' turned into '_'): path itself on POSIX; on Windows its absolute
// form, as the system makes it when it opens a file, with '\' turned into
// '/', since "C:\images\icon_xpm" is no C identifier.
// XpmSuccess with *result set (and *copy, when not NULL, to free
// afterwards), or XpmNoMemory.
int PathForLibXpmWriter(const char *path, const char **result, char **copy);

// 1 when a save to path writes compressed data: on POSIX a name ending in
// ".Z" or ".gz", by libXpm's writer's own rule; never on Windows, where
// libXpm is built without pipes and writes every name as plain text.
int IsCompressedOutputName(const char *path);

// The bytes on disk for each "\n" libXpm writes: 1, or 2 on Windows while
// msvcrt opens files in text mode (its process-wide _fmode), which ends
// every line with CR LF.
unsigned int WrittenLineEndLength();

// --- Checking a save ---------------------------------------------------------

// The exact byte length of the file XpmWriteFileFromXpmImage writes for
// image to the uncompressed name path, with no XpmInfo, for an image as
// BuildXpmImageFromPixels makes it: only string and c_color set in each
// colour entry, every code cpp characters and every colour "#rrggbb". The
// lengths are known, so no string is measured.
uint64_t WrittenXpmLength(const char *path, const XpmImage *image);

// For an uncompressed name: XpmSuccess when path is a regular file of the
// exact length libXpm writes for xpm under that name, or not a regular file
// at all (a device or a pipe cannot be measured); else XpmOpenFailed.
int CheckSavedFile(const char *path, const XpmImage *xpm);

// --- Compressed output -------------------------------------------------------
// A ".gz" or ".Z" save: libXpm writes the plain text under a name its writer
// does not compress and that gives the C array the same name, and the
// module compresses that file in-process: gzip by zlib, ".Z" by its own LZW
// encoder (compress's format: block mode, up to 16-bit codes). Nothing here
// starts a process or needs gzip or compress.

enum OutputCompression { kOutputPlain, kOutputGzip, kOutputLzw };

// What a name asks for by libXpm's writer's rule; kOutputPlain on Windows.
OutputCompression OutputCompressionOf(const char *path);

// path with the '.' of its final ".gz" or ".Z" turned into '_' ("icon.xpm.gz"
// becomes "icon.xpm_gz"): libXpm writes that as plain text and names its
// array icon_xpm_gz, as it does for icon.xpm.gz. In memory from malloc; NULL
// when out of memory.
char *PlainTextPath(const char *path);

// Compresses everything from plain_fd's position on into packed_fd at its
// position. XpmSuccess, XpmOpenFailed (a read or a write failed) or
// XpmNoMemory.
int CompressGzip(int plain_fd, int packed_fd);
int CompressLzw(int plain_fd, int packed_fd);

// Compresses the plain text at plain into packed as packed's name asks,
// then checks that packed decodes, as the module's reader decodes it, to
// exactly the bytes of plain. in_place 0: packed is a new file (in the
// save's private folder); 1: packed is the target itself, opened as libXpm
// opens its output (created or truncated; a device or a pipe is written but
// cannot be checked). XpmSuccess, XpmOpenFailed or XpmNoMemory.
int CompressSavedFile(const char *plain, const char *packed, int in_place);

// A private folder for the plain text of a compressed save written in
// place, in $TMPDIR or /tmp. XpmSuccess with *folder from malloc,
// XpmOpenFailed or XpmNoMemory.
int MakePlainTextFolder(char **folder);

#endif
