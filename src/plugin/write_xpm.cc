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
    if (UINT32_MAX / width < height) return XpmNoMemory;
    if ((SIZE_MAX / 3) / width < height) return XpmNoMemory;

    XpmImage xpm;
    memset(&xpm, 0, sizeof xpm);
    int status = BuildXpmImageFromPixels(width, height, image->pixels, &xpm);
    if (status == XpmSuccess) status = SaveXpmImage(path, &xpm);
    XpmFreeXpmImage(&xpm);
    return status;
}
