// SPDX-License-Identifier: MIT
// Saving a built XpmImage: everything between libXpm's writer and the
// finished file. libXpm writes the new file into a private folder of the
// save's own; once it is checked complete it is renamed over the target, or,
// where a rename would change what the file is, copied into the target with
// the old bytes kept until the new ones are on the disk. libXpm's writer
// ignores failed writes and reports success, so every file is measured
// against the exact length libXpm writes for the image. Each platform's
// save has a header of its own (save_linux.h, save_win32.h); this one holds
// what the module and both of them share.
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

// libXpm's XpmWriteFileFromXpmImage(file, xpm) under the signal guard
// (file NULL: standard output, flushed inside the guard). libXpm's status,
// or XpmOpenFailed when a write raised a signal or the flush failed.
int GuardedLibXpmWrite(const char *file, XpmImage *xpm);

// --- Names -------------------------------------------------------------------

// folder and name joined with '/', from malloc; NULL when out of memory.
char *JoinPath(const char *folder, const char *name);

// The base name of path with every byte other than an ASCII letter, digit,
// '_', '.' or '-' turned into '_', from malloc; NULL when out of memory.
// libXpm names the C array after it.
char *TamedFileName(const char *path);

// --- Checking a save ---------------------------------------------------------

// The exact byte length of the file XpmWriteFileFromXpmImage writes for
// image to the uncompressed name path, with no XpmInfo, for an image as
// BuildXpmImageFromPixels makes it: only string and c_color set in each
// colour entry, every code cpp characters and every colour "#rrggbb". The
// lengths are known, so no string is measured.
uint64_t WrittenXpmLength(const char *path, const XpmImage *image);

// The bytes on disk for each "\n" libXpm writes: 1, or 2 on Windows while
// msvcrt opens files in text mode (its process-wide _fmode), which ends
// every line with CR LF.
unsigned int WrittenLineEndLength();

// 1 when target, of length length, is a rewrite in place from old_fd's
// old_length bytes to new_fd's new_length bytes that was cut off: the new
// bytes are written over the old ones and the file cut to length last, so
// such a file is no shorter than the old one, each byte is the old or the
// new one's at its offset, and it is neither whole. A file emptied or
// changed since is not. Reads through ReadAllAt; buffers holds three
// chunks of chunk bytes.
int IsCutOffMix(int target, uint64_t length, int old_fd, uint64_t old_length, int new_fd, uint64_t new_length,
                unsigned char *buffers, size_t chunk);

// --- The record of a rewrite in place ----------------------------------------

// What a rewrite in place records beside its copy of the old bytes: the
// target by its folder's identity and its name there, never by a path;
// the file's own identity; and the two lengths.
struct RewriteRecord {
    uint64_t folder_device, folder_index;  // the target's folder
    uint64_t file_device, file_index;      // the target
    uint64_t old_length, new_length;
    const char *new_name;  // the new file's name in the save's folder
    const char *name;      // the target's name in its folder
};

// The longest record text.
enum { kRewriteRecordLimit = 1024 };

// The record's text in text (of size bytes): its length, or 0 when it does
// not fit.
size_t FormatRewriteRecord(char *text, size_t size, const RewriteRecord *record);

// A record that names no folder (a target reached by no folder of its
// own), which no save acts on: its length, or 0.
size_t FormatUnrepairableRecord(char *text, size_t size);

// Reads a NUL-terminated record text into its parts (the names point into
// text); 1 when it is whole and both names are single names, holding no
// byte of separators.
int ParseRewriteRecord(char *text, const char *separators, RewriteRecord *record);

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

// --- Compressed output -------------------------------------------------------
// A ".gz" or ".Z" save (Linux only: libXpm for Windows writes every name as
// plain text): libXpm writes the plain text under a name its writer does
// not compress and that gives the C array the same name, and the module
// compresses it in-process with the compressors of codec/compression.h.

enum OutputCompression { kOutputPlain, kOutputGzip, kOutputLzw };

// What a name asks for by libXpm's writer's rule on Linux: a name ending in
// ".Z" or ".gz".
OutputCompression OutputCompressionOf(const char *path);

// name with the '.' of its final ".gz" or ".Z" turned into '_' ("icon.xpm.gz"
// becomes "icon.xpm_gz"): libXpm writes that as plain text and names its
// array icon_xpm_gz, as it does for icon.xpm.gz. In memory from malloc; NULL
// when out of memory.
char *PlainTextPath(const char *name);

#endif
