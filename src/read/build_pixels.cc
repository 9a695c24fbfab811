// XpmImage to blue, green, red pixels: colour resolution, then expansion.
#include <stdlib.h>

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

void EmitPixels(unsigned int width, unsigned int height, const unsigned int *data,
                const PackedColor *resolved, unsigned char *pixels) {
    if (pixels == NULL) return;
    // The caller guarantees that width * height * 3 fits in size_t.
    size_t count = (size_t)width * height;
    unsigned char *out = pixels;
    for (size_t k = 0; k < count; ++k) {
        PackedColor c = resolved[data[k]];
        out[0] = (unsigned char)(c >> 16);
        out[1] = (unsigned char)(c >> 8);
        out[2] = (unsigned char)c;
        out += 3;
    }
}
