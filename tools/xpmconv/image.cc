// SPDX-License-Identifier: MIT
#include "image.h"

#include <stdlib.h>

bool PixelBytes(uint32_t width, uint32_t height, size_t bytes_per_pixel, size_t *size) {
    // Both products are tested by division before they are computed, so neither can wrap around. A
    // zero width skips the first division; bytes_per_pixel must not be zero.
    if (width != 0 && height > SIZE_MAX / width) return false;
    size_t pixels = (size_t)width * height;
    if (pixels > SIZE_MAX / bytes_per_pixel) return false;
    *size = pixels * bytes_per_pixel;
    return true;
}

std::string SizeText(uint32_t width, uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

bool AllocateImage(uint32_t width, uint32_t height, BgrImage *image, std::string *error) {
    // Cleared before anything can fail, so that the caller may release the image after either
    // outcome.
    image->width = 0;
    image->height = 0;
    image->pixels = nullptr;
    size_t size = 0;
    if (!PixelBytes(width, height, 3, &size)) {
        *error = "a " + SizeText(width, height) + " image does not fit in memory";
        return false;
    }
    // One byte for an empty image, so that success always means a pointer.
    unsigned char *pixels = static_cast<unsigned char *>(malloc(size ? size : 1));
    if (!pixels) {
        *error = "not enough memory for a " + SizeText(width, height) + " image";
        return false;
    }
    image->width = width;
    image->height = height;
    image->pixels = pixels;
    return true;
}

void ReleaseImage(BgrImage *image) {
    free(image->pixels);
    image->pixels = nullptr;
    image->width = 0;
    image->height = 0;
}

void CompositeOver(const unsigned char *bgra, size_t count, Color background, unsigned char *bgr) {
    // In the same blue, green, red order as the pixels, so that one index serves both.
    const unsigned back[3] = {background.blue, background.green, background.red};
    for (size_t i = 0; i < count; i++) {
        // All four read before the first store, which may land on them.
        const unsigned in[4] = {bgra[4 * i], bgra[4 * i + 1], bgra[4 * i + 2], bgra[4 * i + 3]};
        for (int c = 0; c < 3; c++) {
            // Rounded to nearest: an opaque pixel keeps its value exactly.
            unsigned mixed = in[c] * in[3] + back[c] * (255 - in[3]);
            // A value of 200 with alpha 128 over 255 gives 25600 + 32385 = 57985, and (57985 +
            // 127) / 255 = 227.
            bgr[3 * i + c] = (unsigned char)((mixed + 127) / 255);
        }
    }
}

unsigned char Luminance(const unsigned char *bgr) {
    // The weights add up to 1000, so a grey pixel keeps its level; pure red gives (76245 + 500) /
    // 1000 = 76.
    return (unsigned char)((114 * bgr[0] + 587 * bgr[1] + 299 * bgr[2] + 500) / 1000);
}

bool HasBlackPixel(const BgrImage &image) {
    size_t count = (size_t)image.width * image.height;
    for (size_t i = 0; i < count; i++) {
        const unsigned char *p = image.pixels + 3 * i;
        if ((p[0] | p[1] | p[2]) == 0) return true;
    }
    return false;
}

Tones ImageTones(const BgrImage &image) {
    Tones tones = kTonesBlackAndWhite;
    size_t count = (size_t)image.width * image.height;
    for (size_t i = 0; i < count; i++) {
        const unsigned char *p = image.pixels + 3 * i;
        // One coloured pixel settles the answer, while a grey one only lowers it and the scan goes
        // on. An image without pixels counts as black and white.
        if (p[0] != p[1] || p[1] != p[2]) return kTonesColor;
        if (p[0] != 0 && p[0] != 255) tones = kTonesGrey;
    }
    return tones;
}
