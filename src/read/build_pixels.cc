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
        EmitPixels(image->width, image->height, image->data, resolved, pixels);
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

// c as the 32-bit word whose first three bytes in memory are its blue,
// green and red.
static inline uint32_t StoreWord(PackedColor c) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return c << 8;
#else
    return __builtin_bswap32(c) >> 8;
#endif
}

void EmitPixels(unsigned int width, unsigned int height, const unsigned int *data,
                const PackedColor *resolved, unsigned char *pixels) {
    if (pixels == NULL) return;
    // The caller guarantees that width * height * 3 fits in size_t.
    size_t count = (size_t)width * height;
    if (count == 0) return;
    // Every pixel but the last is written with one 4-byte store, whose fourth
    // byte the next pixel's store then overwrites: one store instead of
    // three, and no byte is written beyond the last pixel. Eight pixels a
    // round leave the loop's own instructions a small share (sixteen spill
    // registers and cost more); the loop runs near memory bandwidth.
    unsigned char *out = pixels;
    size_t k = 0;
    for (; k + 8 < count; k += 8) {
        uint32_t words[8];
        for (size_t j = 0; j < 8; ++j) {
            words[j] = StoreWord(resolved[data[k + j]]);
        }
        for (size_t j = 0; j < 8; ++j) {
            memcpy(out + 3 * j, &words[j], sizeof words[j]);
        }
        out += 24;
    }
    for (; k + 1 < count; ++k) {
        uint32_t word = StoreWord(resolved[data[k]]);
        memcpy(out, &word, sizeof word);
        out += 3;
    }
    uint32_t last = StoreWord(resolved[data[k]]);
    memcpy(out, &last, 3);
}
