// SPDX-License-Identifier: MIT
// XpmImage to blue, green, red pixels: colour resolution, then expansion.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "read/read_conversion.h"

int BuildPixelsFromXpmImage(const XpmImage *image, unsigned char *pixels) {
    unsigned int ncolors = image->ncolors;
    // One entry at least, so that an empty colour table is not mistaken for
    // a failed allocation; calloc checks the size product for overflow.
    size_t entries = ncolors != 0 ? ncolors : 1;
    PackedColor *resolved = (PackedColor *)calloc(entries, sizeof(PackedColor));
    if (resolved == NULL) return XpmNoMemory;
    int status = ResolveColors(image->colorTable, ncolors, resolved);
    if (status != XpmColorFailed) {
        // From here on each colour is needed only in the buffer's byte order.
        PixelWord *words = resolved;
        for (unsigned int i = 0; i < ncolors; ++i) words[i] = PixelWordOf(words[i]);
        EmitPixels(image->width, image->height, image->data, words, pixels);
    }
    free(resolved);
    return status;
}

int ResolveColors(const XpmColor *table, unsigned int ncolors, PackedColor *resolved) {
    int warned = 0;
    for (unsigned int i = 0; i < ncolors; ++i) {
        const char *keys[4] = {table[i].c_color, table[i].g_color, table[i].g4_color, table[i].m_color};
        int done = 0;
        for (int k = 0; k < 4 && !done; ++k) {
            if (keys[k] == NULL) continue;
            if (ResolveColorString(keys[k], &resolved[i])) {
                done = 1;
            } else {
                warned = 1;
            }
        }
        if (!done) return XpmColorFailed;
    }
    return warned ? XpmColorError : XpmSuccess;
}

int ResolveColorString(const char *text, PackedColor *color) {
    // The host's pixels have no transparency, so "None" comes out black.
    if (CaseFoldCompare(text, "None") == 0) {
        *color = 0;
        return 1;
    }
    ColorRecord record;
    if (!ParseColorSpec(text, &record)) return 0;
    *color = record.pixel;
    return 1;
}

namespace {

// As wide as the target's registers: a round of pixels leaves in 64-bit
// stores on a 64-bit target, in 32-bit stores on a 32-bit one, where 64-bit
// words would take two registers and twice the time.
typedef uintptr_t Word;
const unsigned kWordBits = sizeof(Word) * 8;

// Pixels a round: 48 bytes, a whole number of words of either width. Sixteen
// rather than eight halve the loop's own and the prefetch instructions; only
// the word being filled and one pixel are live at a time, so the round does
// not run out of registers even on a 32-bit target.
const size_t kRoundPixels = 16;

// How far ahead of the conversion the index and the buffer are prefetched:
// 1,024 pixels, one 4 KiB page of the index. The hardware prefetchers stop
// at the end of each page; asking for the next page's lines this early
// starts their transfer (and the page's address translation) while this one
// is converted.
const size_t kPrefetchPixels = 1024;

// Stores word's bytes least significant first, in one store.
inline void StoreWord(unsigned char *out, Word word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = sizeof word == 8 ? (Word)__builtin_bswap64(word) : (Word)__builtin_bswap32((uint32_t)word);
#endif
    memcpy(out, &word, sizeof word);
}

// Converts a round of pixels from data[0] into out[0..47]: their 24-bit
// words are packed into whole words, so no byte is written twice.
inline void EmitRound(const unsigned int *data, const PixelWord *words, unsigned char *out) {
    Word word = 0;
    unsigned filled = 0;  // bits of word already taken, always below kWordBits
#pragma GCC unroll 16
    for (size_t j = 0; j < kRoundPixels; ++j) {
        Word pixel = words[data[j]];
        word |= pixel << filled;
        filled += 24;
        if (filled >= kWordBits) {
            StoreWord(out, word);
            out += sizeof word;
            filled -= kWordBits;
            // The pixel's bytes that did not fit; none when filled is 0.
            word = pixel >> (24 - filled);
        }
    }
}

}  // namespace

PixelWord PixelWordOf(PackedColor color) {
    return (color & 0xFF) << 16 | (color & 0xFF00) | (color >> 16 & 0xFF);
}

void EmitPixels(unsigned int width, unsigned int height, const unsigned int *data, const PixelWord *words,
                unsigned char *pixels) {
    if (pixels == NULL) return;
    // The caller guarantees that width * height * 3 fits in size_t; for an
    // image libXpm parsed it does, since libXpm refuses UINT_MAX / 4 pixels.
    size_t count = (size_t)width * height;
    size_t k = 0;
    // Prefetching only while the pixel it asks for lies inside the image.
    size_t prefetched = count > kPrefetchPixels ? (count - kPrefetchPixels) / kRoundPixels : 0;
    for (size_t round = 0; round < prefetched; ++round, k += kRoundPixels) {
        __builtin_prefetch(data + k + kPrefetchPixels);
        __builtin_prefetch(pixels + 3 * (k + kPrefetchPixels), 1);
        EmitRound(data + k, words, pixels + 3 * k);
    }
    for (; k + kRoundPixels <= count; k += kRoundPixels) EmitRound(data + k, words, pixels + 3 * k);
    for (; k < count; ++k) {
        PixelWord pixel = words[data[k]];
        unsigned char *out = pixels + 3 * k;
        out[0] = (unsigned char)pixel;
        out[1] = (unsigned char)(pixel >> 8);
        out[2] = (unsigned char)(pixel >> 16);
    }
}
