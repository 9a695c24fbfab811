// SPDX-License-Identifier: MIT
// The file libXpm's reader reads for a name: the name opened as libXpm
// opens it (which the header query reads too, so that the two see the same
// bytes), and the full read's hand-off of that file to libXpm. On POSIX a
// name ending in ".Z" or ".gz" is read decompressed and a missing name is
// looked for as name.Z, then name.gz; libXpm for Windows is built without
// pipes and reads every name as the file it names.
#ifndef XPMPLUGIN_LIBXPM_INPUT_H
#define XPMPLUGIN_LIBXPM_INPUT_H

#include <stdint.h>

#include "libxpm.h"
#include "query/query.h"

// Opens path as libXpm's reader does: a descriptor in *fd, and *compressed
// set to 1 when libXpm would read it through its decompressor. XpmSuccess,
// XpmOpenFailed or XpmNoMemory.
int OpenLikeLibXpm(const char *path, int *fd, int *compressed);

// XpmReadFileToXpmImage on exactly the bytes libXpm's reader would parse
// for path, opened as libXpm opens it, and without libXpm starting any
// process: on Linux a compressed file is decompressed by the module into an
// anonymous in-memory file that libXpm reads by its /proc name. libXpm's
// status, or the module's own XpmOpenFailed, XpmFileInvalid (damaged
// compressed data) or XpmNoMemory.
int ReadFileToXpmImageLikeLibXpm(const char *path, XpmImage *image);

// The most decompressed text the full read holds for an image with these
// values: its colour lines and rows as the module writes them, twice over,
// and kCommentMargin for comments. libXpm reads nothing after the last
// pixel row, so the text beyond this is not handed to it; a file that needs
// more before its last pixel ends early for libXpm, which then answers
// XpmFileInvalid.
uint64_t DecompressedTextBound(const XpmHeaderValues *values);
enum : uint64_t { kCommentMargin = 16u << 20 };

#endif
