// SPDX-License-Identifier: MIT
// WriteXpm: the host's pixels into an XpmImage, which the save has libXpm
// write.
#include <stdint.h>
#include <string.h>

#include "libxpm.h"
#include "plugin/plugin.h"
#include "save/save.h"
#include "write/write_conversion.h"

int WriteXpmImage(const char *path, const HostImage *image) {
    if (!image->pixels) return XPMPLUGIN_NO_PIXELS;
    const uint32_t width = image->width, height = image->height;
    // libXpm's reader refuses an image without rows or columns, so such a
    // file is never created.
    if (width == 0 || height == 0) return XpmFileInvalid;
    // The collection refuses, with XpmNoMemory and before anything is
    // allocated or any file is created, a pixel count beyond 32 bits or an
    // index array beyond size_t; either bound keeps the host's
    // width * height * 3 bytes within size_t.

    XpmImage xpm;
    memset(&xpm, 0, sizeof xpm);
    int status = BuildXpmImageFromPixels(width, height, image->pixels, &xpm);
    if (status == XpmSuccess) status = SaveXpmImage(path, &xpm);
    XpmFreeXpmImage(&xpm);
    return status;
}
