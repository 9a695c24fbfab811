// SPDX-License-Identifier: MIT
// Writing conversion: the host's blue-green-red pixels into an XpmImage,
// colours in order of first appearance, codes from a 92-character alphabet.
#ifndef XPMPLUGIN_WRITE_CONVERSION_H
#define XPMPLUGIN_WRITE_CONVERSION_H

#include <stddef.h>
#include <stdint.h>

#include "color_types.h"
#include "libxpm.h"

// The working record of one collection. colors holds the count distinct
// colours in order of first appearance, with room for capacity (cut back to
// count once the collection is done); indices holds one position in colors
// per pixel. During the scan the lookup index maps a colour to its position
// so that finding a colour costs O(1), not O(count): open addressing over
// 8-byte slots holding a never-zero key of the colour and its position (0
// marks an empty slot). It lies in the same block as the colours, after room
// for half its slot count of them (the load limit), so that both grow with
// one allocation; lookup then points into that block and is never released
// on its own. Past 2^21 colours the lookup index gives way to a direct table
// (direct, a block of its own): one entry per 24-bit colour holding its
// position + 1 (0: not seen), with colors a block of room for every 24-bit
// colour beside it.
struct ColorCollection {
    PackedColor *colors;
    uint32_t *indices;
    uint32_t capacity;
    uint32_t count;
    uint64_t *lookup;
    uint32_t lookup_mask;  // slot count - 1; the slot count is a power of two
    uint32_t *direct;
};

// Fills collection from width * height pixels. XpmSuccess with colors and
// indices owned by the caller and the lookup index (or direct table)
// already cut away, or XpmNoMemory with nothing left allocated (also when
// width * height does not fit in 32 bits).
int CollectColors(uint32_t width, uint32_t height, const unsigned char *pixels, ColorCollection *collection);

typedef int (*StoreColorFunc)(PackedColor color, ColorCollection *collection, uint32_t *slot);

// Calls store once per pixel in scan order; XpmNoMemory as soon as it fails.
// StorePixelColor's calls are folded into a faster scan with the same result.
int ScanPixels(uint32_t width, uint32_t height, ColorCollection *collection, StoreColorFunc store,
               const unsigned char *pixels);

// 0 with the colour's position written to *slot; 1 when a new colour cannot
// be stored because the lookup index cannot grow (the collection stays
// valid). For the scan of CollectColors: the collection holds its lookup
// index or direct table, and slot is an entry of indices whose predecessors
// are written.
int StorePixelColor(PackedColor color, ColorCollection *collection, uint32_t *slot);

// Releases what a collection holds; safe on a zeroed or half-built record.
void ReleaseColorCollection(ColorCollection *collection);

// The 92 code characters: no double quote, no backslash.
extern const char CodeAlphabet[93];

// Smallest characters per pixel that keeps libXpm's reader linear for count
// colours: 1 up to 92, 2 up to 8,464, 3 up to 65,536, 4 up to 2,097,152,
// 5 above.
unsigned int CharsPerPixelFor(uint32_t count);

// Fills all six fields of *result, or returns XpmNoMemory with *result
// untouched and nothing allocated.
int BuildXpmImageFromPixels(uint32_t width, uint32_t height, const unsigned char *pixels, XpmImage *result);

// Sets string and c_color of every entry of a zero-filled table, with cpp
// characters per code, at most 5 (CharsPerPixelFor's largest). On
// XpmNoMemory the strings made so far stay for the caller to release.
int BuildColorTable(XpmColor *table, uint32_t ncolors, const PackedColor *colors, unsigned int cpp);

// Splits each record's pixel into red, green and blue.
void FillColorChannels(ColorRecord *records, uint32_t n);

// Releases every string of the first ncolors entries, then the table itself.
void ReleaseColorTable(XpmColor *table, uint32_t ncolors);

// --- Huge pages -----------------------------------------------------------
// Huge pages for the large blocks of the writing conversion. A fresh block
// of many megabytes (the index array of a 4096 x 4096 image is 64 MiB) is
// otherwise faulted in 4 KiB at a time as the scan first writes it: 16,384
// page faults for 64 MiB, which cost more than the writes themselves.

// Asks the system to back the whole huge pages inside the size bytes at
// block with huge pages when they are first touched. Advice only: nothing
// observable changes, the block stays an ordinary heap block released with
// free(), and where the system has no such pages it does nothing. Call it
// before the block is first written.
void RequestHugePages(void *block, size_t size);

#endif
