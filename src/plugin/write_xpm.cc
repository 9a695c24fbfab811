// WriteXpm: host pixels into an XpmImage, saved by libXpm (save_xpm.h).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "libxpm.h"
#include "plugin/plugin.h"
#include "save/save_xpm.h"
#include "save/writer_path.h"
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
    // The C array takes its name from the path libXpm gets (see writer_path.h).
    const char *target = path;
    char *copy = nullptr;
    if (status == XpmSuccess && path) status = PathForLibXpmWriter(path, &target, &copy);
    if (status == XpmSuccess) status = SaveXpmImage(target, &xpm);
    free(copy);
    XpmFreeXpmImage(&xpm);
    return status;
}
