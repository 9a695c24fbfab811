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
// compresses it in-process: gzip by zlib, ".Z" by its own LZW encoder
// (compress's format: block mode, up to 16-bit codes). Nothing here starts
// a process or needs gzip or compress.

enum OutputCompression { kOutputPlain, kOutputGzip, kOutputLzw };

// What a name asks for by libXpm's writer's rule on Linux: a name ending in
// ".Z" or ".gz".
OutputCompression OutputCompressionOf(const char *path);

// name with the '.' of its final ".gz" or ".Z" turned into '_' ("icon.xpm.gz"
// becomes "icon.xpm_gz"): libXpm writes that as plain text and names its
// array icon_xpm_gz, as it does for icon.xpm.gz. In memory from malloc; NULL
// when out of memory.
char *PlainTextPath(const char *name);

// Writes all size bytes to fd at its position: 1 when they are all
// written, else 0.
int WriteToFile(int fd, const unsigned char *bytes, size_t size);

// Compresses everything from plain_fd's position on into packed_fd at its
// position. XpmSuccess, XpmOpenFailed (a read or a write failed) or
// XpmNoMemory.
int CompressGzip(int plain_fd, int packed_fd);
int CompressLzw(int plain_fd, int packed_fd);

#endif
