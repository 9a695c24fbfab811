// The plug-in's own operations behind the two exported entry points.
#ifndef XPMPLUGIN_PLUGIN_H
#define XPMPLUGIN_PLUGIN_H

#include <stdint.h>

#include "xpmplugin.h"

// Header query or full read, by image->pixels (see xpmplugin.h).
int ReadXpmImage(const char *path, HostImage *image);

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

// Full read: libXpm parses the file, the pixels go to image->pixels.
int ReadXpmPixels(const char *path, HostImage *image);

// The body of WriteXpm.
int WriteXpmImage(const char *path, const HostImage *image);

#endif
