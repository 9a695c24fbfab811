// SPDX-License-Identifier: MIT
// The plug-in's own operations behind the two exported entry points.
#ifndef XPMPLUGIN_PLUGIN_H
#define XPMPLUGIN_PLUGIN_H

#include <stdint.h>

#include "xpmplugin.h"

// Header query or full read, by image->pixels (see xpmplugin.h).
int ReadXpmImage(const char *path, HostImage *image);

// Full read: libXpm parses the file, the pixels go to image->pixels.
int ReadXpmPixels(const char *path, HostImage *image);

// The body of WriteXpm.
int WriteXpmImage(const char *path, const HostImage *image);

#endif
