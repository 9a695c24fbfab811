// SPDX-License-Identifier: MIT
// The header query: an XPM file's header and values line read without
// libXpm, from the file opened the way libXpm's reader opens it, so that the
// query and the full read see the same bytes.
#ifndef XPMPLUGIN_QUERY_H
#define XPMPLUGIN_QUERY_H

#include <stdint.h>

// The four numbers of an XPM file's values line (or of its XPM 1 defines).
struct XpmHeaderValues {
    uint32_t width, height, ncolors, cpp;
};

// Reads the file only as far as its values line, opening it the way libXpm's
// reader does. XpmSuccess with *values filled, or XpmOpenFailed,
// XpmFileInvalid (or XpmNoMemory) with *values untouched.
int ReadXpmHeaderValues(const char *path, XpmHeaderValues *values);

// ReadXpmHeaderValues without characters per pixel.
int ReadXpmHeader(const char *path, uint32_t *width, uint32_t *height, uint32_t *ncolors);

// ReadXpmHeaderValues on the plain file open at fd, from its position (the
// full read's decompressed copy). Takes fd.
int ReadXpmHeaderValuesFromFile(int fd, XpmHeaderValues *values);

#endif
