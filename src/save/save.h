// SPDX-License-Identifier: MIT
// Saving a built XpmImage: everything between libXpm's writer and the
// finished file. The new file is written in a private folder beside the
// target and renamed over it once it is checked complete, or written in place
// where a rename would change what the file is. libXpm's writer ignores failed
// writes and reports success, so every save is measured against the exact
// length libXpm writes for the image.
#ifndef XPMPLUGIN_SAVE_H
#define XPMPLUGIN_SAVE_H

#include <stdint.h>

#include "libxpm.h"

// Has libXpm write xpm to path (NULL: standard output) so that the save
// either completes or leaves the target as it was; XpmSuccess only for a
// complete file (as far as a file can be checked: not a device or a pipe).
// XpmOpenFailed, XpmNoMemory or libXpm's own status otherwise.
int SaveXpmImage(const char *path, XpmImage *xpm);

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
    char *path;  // the file a rename replaces: where symbolic links lead
    uint64_t size;
    unsigned int mode;  // permission bits, set-id and sticky bits included
    long owner, group;
    int more_links;      // more than one hard link
    int foreign_owner;   // an owner a new file of this process cannot get
    int extra_metadata;  // extended attributes or an access control list
    int writable;        // the process may write to the file
};

// Fills *target for the file path names. XpmSuccess, or XpmNoMemory with
// nothing to release.
int ExamineSaveTarget(const char *path, SaveTarget *target);

void ReleaseSaveTarget(SaveTarget *target);

// --- The plan: by rename or in place -----------------------------------------

enum SaveMethod {
    kSaveByRename,  // a new file beside the target, renamed over it when complete
    kSaveInPlace,   // libXpm opens the target itself (and truncates it)
};

// By rename for a new file, or for a regular file that a new one can stand
// in for completely: one link, an owner the process can give, no extended
// attributes or ACLs, and writable (a rename must not let a save through
// that the file's own permissions refuse). In place otherwise.
SaveMethod ChooseSaveMethod(const char *path, const SaveTarget *target);

// folder + "/" + the base name of path with every byte other than an ASCII
// letter, digit, '_', '.' or '-' turned into '_', in memory from malloc;
// NULL when out of memory. libXpm names the C array after it.
char *TemporaryFilePath(const char *folder, const char *path);

// --- Replacing by rename -----------------------------------------------------
// The new file is written in a private folder beside the target and renamed
// over it once complete, so that a save leaves either the old file or the
// new one, never a part of either.

// Returned by MakeSaveFolder and MoveIntoPlace when a rename cannot keep
// what the target is (its folder refuses new entries, its owner cannot be
// given): the save then writes in place. Not a libXpm status.
enum { kSaveInPlaceInstead = 256 };

// Creates a private folder beside target->path, on its file system.
// XpmSuccess with *folder from malloc; kSaveInPlaceInstead when the folder
// takes no new entry from this process; XpmOpenFailed (no room) or
// XpmNoMemory with nothing created.
int MakeSaveFolder(const SaveTarget *target, char **folder);

// Gives file the owner and permission bits of an existing regular target,
// writes it to the disk first when durable is set, and renames it over
// target->path. XpmSuccess; kSaveInPlaceInstead when the owner cannot be
// given; XpmOpenFailed. On failure the target is untouched.
int MoveIntoPlace(const char *file, const SaveTarget *target, int durable);

// Removes file (when it is still there) and the folder MakeSaveFolder made.
void RemoveSaveFolder(const char *folder, const char *file);

// Writes the folder holding target->path to the disk, so that its new
// entry survives a crash.
void SyncTargetFolder(const SaveTarget *target);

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
// and '-' turned into '_'): path itself on POSIX; on Windows a copy with '\'
// turned into '/', since "C:\images\icon_xpm" is no C identifier.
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
