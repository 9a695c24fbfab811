// SPDX-License-Identifier: MIT
// Reading conversion: libXpm's XpmImage into the host's blue-green-red pixels,
// with the colour specification parser and the built-in colour name table.
#ifndef XPMPLUGIN_READ_CONVERSION_H
#define XPMPLUGIN_READ_CONVERSION_H

#include <stddef.h>

#include "color_types.h"
#include "libxpm.h"

// Resolves every colour entry of image, then (unless resolution failed)
// writes width * height pixels to pixels, which may be NULL to resolve only.
// Returns XpmSuccess, XpmColorError (pixels written, some string failed),
// XpmColorFailed or XpmNoMemory (nothing written). image is not changed.
int BuildPixelsFromXpmImage(const XpmImage *image, unsigned char *pixels);

// Fills resolved[0..ncolors-1] from the first usable key of each entry, in
// the order c, g, g4, m. XpmColorFailed as soon as an entry has none.
int ResolveColors(const XpmColor *table, unsigned int ncolors, PackedColor *resolved);

// "None" in any letter case is transparent, stored as 0 (black); any other
// string goes to ParseColorSpec. Returns 1 with *color set, or 0.
int ResolveColorString(const char *text, PackedColor *color);

// A colour as the buffer holds it: blue in bits 0-7, green in 8-15, red in
// 16-23 (the order of its three bytes, least significant first), 24-31 zero.
typedef uint32_t PixelWord;

// color's pixel word.
PixelWord PixelWordOf(PackedColor color);

// Writes width * height pixels, words[data[k]] as the blue, green and red
// bytes of pixel k, and not one byte more; does nothing when pixels is NULL.
// Relies on every index being below the table's size.
void EmitPixels(unsigned int width, unsigned int height, const unsigned int *data, const PixelWord *words,
                unsigned char *pixels);

// 1 with all of *result filled, or 0 (NULL text, or a "#" form of a length
// other than 4, 7 or 13) with *result untouched.
int ParseColorSpec(const char *text, ColorRecord *result);

// "#" followed by 1, 2 or 4 hexadecimal digits per channel. 1 with the three
// channels set, or 0 with none written.
int ParseHexColor(const char *text, int *red, int *green, int *blue);

// '0'-'9', 'a'-'f', 'A'-'F' give 0-15; every other byte gives 0.
int HexDigitValue(char c);

// Always 1: the named colour's channels, or 255, 0, 0 for an unknown name.
// Spaces are ignored, letter case is folded and the first "grey" reads
// "gray". Works on a bounded copy on the stack, so it needs no memory.
int LookupColorName(const char *name, int *red, int *green, int *blue);

// strcmp with A-Z folded to a-z; a proper prefix sorts first.
int CaseFoldCompare(const char *a, const char *b);

struct ColorNameEntry {
    const char *name;
    PackedColor value;
};

// Sorted strictly ascending under CaseFoldCompare.
extern const ColorNameEntry ColorNameTable[];
extern const int ColorNameCount;

#endif
