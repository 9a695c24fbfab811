// WriteXpm: host pixels into an XpmImage, written by libXpm, checked for
// completeness afterwards.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "libxpm.h"
#include "plugin/broken_pipe_guard.h"
#include "plugin/file_access.h"
#include "plugin/plugin.h"
#include "plugin/writer_path.h"
#include "plugin/written_length.h"
#include "write/write_conversion.h"

// libXpm's writer ignores failed writes and reports success, so a full disk
// or a file-size limit leaves a truncated file behind XpmSuccess. For a
// regular uncompressed file the length it must have is known exactly.
static int CheckWrittenFile(const char *path, const XpmImage *xpm) {
    if (!path || IsCompressedOutputName(path)) return XpmSuccess;
    uint64_t size = 0;
    int regular = RegularFileSize(path, &size);
    if (regular < 0) return XpmOpenFailed;
    if (regular == 0) return XpmSuccess;
    return size == WrittenXpmLength(path, xpm) ? XpmSuccess : XpmOpenFailed;
}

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
    if (status == XpmSuccess) {
        BrokenPipeGuard guard;
        StartBrokenPipeGuard(&guard);
        status = XpmWriteFileFromXpmImage(target, &xpm, nullptr);
        // A write into a closed pipe lost data, whatever libXpm says.
        if (EndBrokenPipeGuard(&guard) && status == XpmSuccess) status = XpmOpenFailed;
        if (status == XpmSuccess) status = CheckWrittenFile(target, &xpm);
    }
    free(copy);
    XpmFreeXpmImage(&xpm);
    return status;
}
