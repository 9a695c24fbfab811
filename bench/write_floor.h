// SPDX-License-Identifier: MIT
// The write's floor: what any writer that hands libXpm an XpmImage must pay
// beside libXpm's writer, measured with the same allocator in the same heap
// as the module's write.
#ifndef XPMPLUGIN_BENCH_WRITE_FLOOR_H
#define XPMPLUGIN_BENCH_WRITE_FLOOR_H

#include <stdint.h>

#include <vector>

#include "libxpm.h"

// The content of an XpmImage held in three large blocks (index array, codes,
// colour strings), so that keeping it adds no small blocks to the heap.
struct FormatCopy {
    uint32_t width = 0, height = 0, cpp = 0, ncolors = 0;
    std::vector<unsigned int> data;
    std::vector<char> codes;      // kFormatSlot bytes per colour
    std::vector<char> strings;    // kFormatSlot bytes per colour
    std::vector<XpmColor> table;  // for FormatView: pointers into codes and strings
};

// 32 bytes, the heap chunk of a small block in a 64-bit glibc: the strings
// of a FormatView lie as far apart as those of an XpmImage made in a tidy
// heap.
const size_t kFormatSlot = 32;

// Copies image (a colour table of codes and "#rrggbb" strings only, codes of
// at most 7 characters) into *copy; false when it does not fit.
bool CopyFormat(const XpmImage &image, FormatCopy *copy);

// The module's XpmImage of width * height blue-green-red pixels, copied into
// *copy without keeping the XpmImage, so that the heap holds no more small
// blocks than before. False when it cannot be built or copied.
bool CopyModuleFormat(uint32_t width, uint32_t height, const unsigned char *pixels, FormatCopy *copy);

// The floor of one write: the index array, the colour table and one code
// block and one colour-string block per colour made afresh with malloc in
// the XpmImage format's own order (index array, table, codes, strings),
// libXpm's writer on them into path, and XpmFreeXpmImage. libXpm's status.
int WriteFloor(const FormatCopy &copy, const char *path);

// An XpmImage whose colour table points into copy (filling copy->table),
// for libXpm's writer alone; never handed to XpmFreeXpmImage.
XpmImage FormatView(FormatCopy *copy);

#endif
