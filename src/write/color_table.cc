// SPDX-License-Identifier: MIT
// Turns a colour collection into libXpm's image: characters per pixel, one
// code and one "#rrggbb" string per colour.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "write/write_conversion.h"

const char CodeAlphabet[93] =
    " .XoO+@#$%&*=-;:>,<1234567890qwertyuipasdfghjklzxcvbnmMNBVCZASDFGHJKLPIUYTREWQ!~^/()_`'][{}|";

namespace {

const uint32_t kAlphabetSize = 92;
// 92^5 exceeds 2^32: only the first five digits of a code can be non-zero,
// and CharsPerPixelFor asks for no more than five.
const unsigned int kMaxCodeDigits = 5;
// Bytes of a code block: room for the longest code and its terminator.
const unsigned int kCodeCopy = 8;
// Colours split into their channels at a time (2 KiB of stack).
const uint32_t kChannelRound = 256;

// "00" to "ff": the two hex digits of every byte value, in order.
struct HexPairs {
    char text[512];
};

constexpr HexPairs MakeHexPairs() {
    const char digits[] = "0123456789abcdef";
    HexPairs pairs = {};
    for (size_t i = 0; i < 256; ++i) {
        pairs.text[2 * i] = digits[i >> 4];
        pairs.text[2 * i + 1] = digits[i & 15];
    }
    return pairs;
}

constexpr HexPairs kHexPairs = MakeHexPairs();

}  // namespace

// Characters per pixel for count colours: 1 up to 92, 2 up to 8,464, 3 up to
// 65,536, 4 up to 2,097,152, 5 above. Not the smallest that fits: libXpm's
// reader finds 3- and 4-character codes through a hash that takes few
// distinct values over this alphabet, so it turns quadratic past about 93,000
// 3-character and 2.9 million 4-character codes; these limits stay below.
unsigned int CharsPerPixelFor(uint32_t count) {
    if (count <= 92) {
        return 1;
    }
    if (count <= 8464) {
        return 2;
    }
    if (count <= 65536) {
        return 3;
    }
    if (count <= 2097152) {
        return 4;
    }
    return 5;
}

int BuildXpmImageFromPixels(uint32_t width, uint32_t height, const unsigned char *pixels, XpmImage *result) {
    ColorCollection collection;
    int status = CollectColors(width, height, pixels, &collection);
    if (status != XpmSuccess) {
        return status;
    }
    uint32_t ncolors = collection.count;
    // One entry at least, so that an image without colours still has a table.
    XpmColor *table = (XpmColor *)calloc(ncolors != 0 ? ncolors : 1, sizeof(XpmColor));
    if (table == NULL) {
        ReleaseColorCollection(&collection);
        return XpmNoMemory;
    }
    unsigned int cpp = CharsPerPixelFor(ncolors);
    status = BuildColorTable(table, ncolors, collection.colors, cpp);
    if (status != XpmSuccess) {
        ReleaseColorTable(table, ncolors);
        ReleaseColorCollection(&collection);
        return status;
    }
    result->width = width;
    result->height = height;
    result->cpp = cpp;
    result->ncolors = ncolors;
    result->colorTable = table;
    result->data = collection.indices;
    collection.indices = NULL;
    ReleaseColorCollection(&collection);
    return XpmSuccess;
}

int BuildColorTable(XpmColor *table, uint32_t ncolors, const PackedColor *colors, unsigned int cpp) {
    // Colour n's code is n in base 92, counted up digit by digit from 0
    // instead of cpp divisions per colour. next holds the code with its
    // terminator in eight bytes: a code block is eight bytes (the smallest
    // heap chunk holds more anyway), so one 8-byte copy stores it.
    unsigned char digits[kMaxCodeDigits] = {0, 0, 0, 0, 0};
    char next[kCodeCopy];
    for (unsigned int j = 0; j < kCodeCopy; ++j) {
        next[j] = j < cpp ? CodeAlphabet[0] : '\0';
    }
    for (uint32_t n = 0; n < ncolors; ++n) {
        char *code = (char *)malloc(kCodeCopy);
        table[n].string = code;
        if (code == NULL) {
            return XpmNoMemory;
        }
        memcpy(code, next, kCodeCopy);
        for (unsigned int j = 0; j < kMaxCodeDigits; ++j) {
            unsigned char digit = ++digits[j] == kAlphabetSize ? 0 : digits[j];
            digits[j] = digit;
            if (j < cpp) next[j] = CodeAlphabet[digit];
            if (digit != 0) break;
        }
    }
    // The channels a round of colours at a time, on the stack: a record per
    // colour on the heap would be one more large block, and in a heap full
    // of small free blocks each large allocation has the allocator sort
    // thousands of them.
    ColorRecord records[kChannelRound];
    for (uint32_t first = 0; first < ncolors; first += kChannelRound) {
        uint32_t round = ncolors - first < kChannelRound ? ncolors - first : kChannelRound;
        for (uint32_t k = 0; k < round; ++k) records[k].pixel = colors[first + k];
        FillColorChannels(records, round);
        for (uint32_t k = 0; k < round; ++k) {
            const ColorRecord *record = &records[k];
            char text[8];
            text[0] = '#';
            memcpy(text + 1, kHexPairs.text + 2 * (size_t)record->red, 2);
            memcpy(text + 3, kHexPairs.text + 2 * (size_t)record->green, 2);
            memcpy(text + 5, kHexPairs.text + 2 * (size_t)record->blue, 2);
            text[7] = '\0';
            char *copy = (char *)malloc(sizeof(text));
            table[first + k].c_color = copy;
            if (copy == NULL) {
                return XpmNoMemory;
            }
            memcpy(copy, text, sizeof(text));
        }
    }
    return XpmSuccess;
}

void FillColorChannels(ColorRecord *records, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        PackedColor pixel = records[i].pixel;
        records[i].red = (uint8_t)(pixel & 0xff);
        records[i].green = (uint8_t)((pixel >> 8) & 0xff);
        records[i].blue = (uint8_t)((pixel >> 16) & 0xff);
    }
}

void ReleaseColorTable(XpmColor *table, uint32_t ncolors) {
    if (table == NULL) {
        return;
    }
    for (uint32_t n = 0; n < ncolors; ++n) {
        free(table[n].string);
        free(table[n].symbolic);
        free(table[n].m_color);
        free(table[n].g4_color);
        free(table[n].g_color);
        free(table[n].c_color);
    }
    free(table);
}
