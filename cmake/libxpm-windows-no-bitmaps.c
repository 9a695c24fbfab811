/* SPDX-License-Identifier: MIT */
/* What libXpm's Windows build takes from the three files this project leaves
 * out of it, simx.c, create.c and scan.c (and rgb.c, which only those use):
 * they turn XpmImages into GDI bitmaps and back, so they import GDI32.dll
 * (CreateBitmap, SelectObject, GetPixel...), and a DLL that imports GDI32
 * loads USER32 and win32k into its host, which fails in a process that
 * blocks win32k. The module uses XpmImages only; GNU ld's --gc-sections
 * keeps every function of a COFF object, so the files themselves stay out.
 *
 * libXpm's allocation macros call simx.c's bound-checking wrappers under
 * FOR_MSW: here they do what simx.c's do wherever size_t is wider than 16
 * bits, the size converted to size_t (on Win64, where long has 32 bits,
 * libXpm has already cut its sizes to long; a size of 2 GiB or more turns
 * negative there and the allocation fails).
 *
 * xpmParseDataAndCreate and XpmCreateXpmImageFromImage are named by
 * RdFToI.c, WrFFrI.c and the Cr*.c files, whose XpmImage functions sit
 * beside the bitmap ones that call these two: only libXpm's bitmap
 * functions (XpmReadFileToImage, XpmWriteFileFromImage, XpmCreate*FromImage,
 * XpmCreateImageFrom*), which nothing in this project calls, reach them.
 * With no bitmap support there they fail. */
#include <stdlib.h>

#include "xpmi.h"

void *boundCheckingMalloc(long s) {
    return malloc((size_t)s);
}

void *boundCheckingCalloc(long num, long s) {
    return calloc((size_t)num, (size_t)s);
}

void *boundCheckingRealloc(void *p, long s) {
    return realloc(p, (size_t)s);
}

int xpmParseDataAndCreate(Display *display, xpmData *data, XImage **image_return, XImage **shapeimage_return,
                          XpmImage *image, XpmInfo *info, XpmAttributes *attributes) {
    (void)display, (void)data, (void)image_return, (void)shapeimage_return, (void)image, (void)info,
        (void)attributes;
    return XpmFileInvalid;
}

int XpmCreateXpmImageFromImage(Display *display, XImage *image, XImage *shapeimage, XpmImage *xpmimage,
                               XpmAttributes *attributes) {
    (void)display, (void)image, (void)shapeimage, (void)xpmimage, (void)attributes;
    return XpmFileInvalid;
}
