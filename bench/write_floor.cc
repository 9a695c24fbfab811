// SPDX-License-Identifier: MIT
#include "write_floor.h"

#include <stdlib.h>
#include <string.h>

#include "write/write_conversion.h"

// Flattens an XpmImage into the vectors of a FormatCopy, then presents that content to libXpm
// again, either as freshly allocated blocks or as a view. CopyModuleFormat builds its image from
// pixels and passes it through CopyFormat, which must have succeeded before WriteFloor or
// FormatView uses the copy. Both find colour i at offset i * kFormatSlot. WriteFloor frees its own
// blocks, while a view borrows the copy's memory and lasts only while those vectors stay
// unchanged.
bool CopyFormat(const XpmImage &image, FormatCopy *copy) {
    if (image.cpp >= 8) return false;
    copy->width = image.width;
    copy->height = image.height;
    copy->cpp = image.cpp;
    copy->ncolors = image.ncolors;
    copy->data.assign(image.data, image.data + (size_t)image.width * image.height);
    // The zero fill terminates the codes: with cpp 2, colour 3 takes bytes 96 and 97, and byte 98
    // stays NUL.
    copy->codes.assign((size_t)image.ncolors * kFormatSlot, '\0');
    copy->strings.assign((size_t)image.ncolors * kFormatSlot, '\0');
    for (uint32_t i = 0; i < image.ncolors; ++i) {
        const XpmColor &color = image.colorTable[i];
        // At most 31 characters pass, so strcpy fits its NUL into the slot. Failing here leaves
        // the copy partly filled.
        if (!color.string || !color.c_color || strlen(color.c_color) >= kFormatSlot) return false;
        memcpy(&copy->codes[i * kFormatSlot], color.string, image.cpp);
        strcpy(&copy->strings[i * kFormatSlot], color.c_color);
    }
    return true;
}

bool CopyModuleFormat(uint32_t width, uint32_t height, const unsigned char *pixels, FormatCopy *copy) {
    XpmImage xpm;
    memset(&xpm, 0, sizeof xpm);
    if (BuildXpmImageFromPixels(width, height, pixels, &xpm) != XpmSuccess) return false;
    bool ok = CopyFormat(xpm, copy);
    // The copy has its own bytes by now, so the image is released whether or not CopyFormat
    // succeeded.
    XpmFreeXpmImage(&xpm);
    return ok;
}

int WriteFloor(const FormatCopy &copy, const char *path) {
    XpmImage image;
    memset(&image, 0, sizeof image);
    image.width = copy.width;
    image.height = copy.height;
    image.cpp = copy.cpp;
    size_t pixels = copy.data.size();
    // malloc(0) may return null, which would look like exhausted memory for an empty image.
    image.data = (unsigned int *)malloc((pixels != 0 ? pixels : 1) * sizeof(unsigned int));
    if (!image.data) return XpmNoMemory;
    memcpy(image.data, copy.data.data(), pixels * sizeof(unsigned int));
    image.colorTable = (XpmColor *)calloc(copy.ncolors != 0 ? copy.ncolors : 1, sizeof(XpmColor));
    int status = image.colorTable ? XpmSuccess : XpmNoMemory;
    // ncolors counts the entries filled so far, so that XpmFreeXpmImage
    // releases exactly what exists on every path.
    for (uint32_t i = 0; status == XpmSuccess && i < copy.ncolors; ++i) {
        char *code = (char *)malloc(copy.cpp + 1);
        if (!code) {
            status = XpmNoMemory;
            break;
        }
        memcpy(code, &copy.codes[i * kFormatSlot], copy.cpp + 1);
        image.colorTable[i].string = code;
        image.ncolors = i + 1;
    }
    // A second loop keeps all codes ahead of the first string. If it stops early, the remaining
    // c_color pointers are still null from calloc, and XpmFreeXpmImage skips them.
    for (uint32_t i = 0; status == XpmSuccess && i < copy.ncolors; ++i) {
        char *text = (char *)malloc(8);
        if (!text) {
            status = XpmNoMemory;
            break;
        }
        memcpy(text, &copy.strings[i * kFormatSlot], 8);
        image.colorTable[i].c_color = text;
    }
    if (status == XpmSuccess) status = XpmWriteFileFromXpmImage(path, &image, nullptr);
    XpmFreeXpmImage(&image);
    return status;
}

XpmImage FormatView(FormatCopy *copy) {
    XpmImage image;
    memset(&image, 0, sizeof image);
    // Refilling the table invalidates any earlier view of the same copy.
    copy->table.assign(copy->ncolors != 0 ? copy->ncolors : 1, XpmColor());
    for (uint32_t i = 0; i < copy->ncolors; ++i) {
        memset(&copy->table[i], 0, sizeof(XpmColor));
        copy->table[i].string = &copy->codes[i * kFormatSlot];
        copy->table[i].c_color = &copy->strings[i * kFormatSlot];
    }
    image.width = copy->width;
    image.height = copy->height;
    image.cpp = copy->cpp;
    image.ncolors = copy->ncolors;
    image.colorTable = copy->table.data();
    image.data = copy->data.data();
    return image;
}
