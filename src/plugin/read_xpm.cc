// SPDX-License-Identifier: MIT
// ReadXpm: the header query and the full read.
#include <stdint.h>
#include <string.h>

#include "libxpm.h"
#include "libxpm_input/libxpm_input.h"
#include "plugin/plugin.h"
#include "query/query.h"
#include "read/read_conversion.h"

int ReadXpmImage(const char *path, HostImage *image) {
    if (image->pixels) return ReadXpmPixels(path, image);
    uint32_t width, height, ncolors;
    int status = ReadXpmHeader(path, &width, &height, &ncolors);
    if (status != XpmSuccess) return status;
    image->width = width;
    image->height = height;
    image->ncolors = ncolors;
    return XpmSuccess;
}

int ReadXpmPixels(const char *path, HostImage *image) {
    XpmImage xpm;
    memset(&xpm, 0, sizeof xpm);
    int status = ReadFileToXpmImageLikeLibXpm(path, &xpm);
    if (status != XpmSuccess) return status;
    // The host sized its buffer from the record; a file that changed since
    // the header query would otherwise be written past the buffer's end.
    // libXpm refuses an image of UINT_MAX / 4 pixels or more (XpmNoMemory), so
    // the width * height * 3 bytes of one it parsed fit in size_t even where
    // size_t has 32 bits.
    if (xpm.width != image->width || xpm.height != image->height) {
        status = XpmFileInvalid;
    } else {
        status = BuildPixelsFromXpmImage(&xpm, image->pixels);
        if (status == XpmSuccess) {
            image->width = xpm.width;
            image->height = xpm.height;
            image->ncolors = xpm.ncolors;
        }
    }
    XpmFreeXpmImage(&xpm);
    return status;
}
