// SPDX-License-Identifier: MIT
// The image xpmconv holds between reading one file and writing another, and
// what every reader and writer does with its pixels.
#ifndef XPMCONV_IMAGE_H
#define XPMCONV_IMAGE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// width * height pixels of 3 bytes in the host record's order, blue, green,
// red, rows top to bottom with nothing between them: the module reads and
// writes this memory as it stands. pixels comes from malloc and belongs to
// the holder of the record.
struct BgrImage {
    uint32_t width;
    uint32_t height;
    unsigned char *pixels;
};

// A colour of 8 bits a channel.
struct Color {
    unsigned char red;
    unsigned char green;
    unsigned char blue;
};

// How few tones an image has: what a grey or a bitmap format keeps exactly.
enum Tones { kTonesColor, kTonesGrey, kTonesBlackAndWhite };

// Stores width * height * bytes_per_pixel in size, or returns false when that
// does not fit in size_t.
bool PixelBytes(uint32_t width, uint32_t height, size_t bytes_per_pixel, size_t *size);

// "WIDTHxHEIGHT", as messages name an image's size.
std::string SizeText(uint32_t width, uint32_t height);

// Allocates a width x height image (pixels unset). Returns false with the
// reason in error (too large to address, or out of memory) and image zeroed.
bool AllocateImage(uint32_t width, uint32_t height, BgrImage *image, std::string *error);

// Frees the pixels and zeroes the record; safe on a zeroed one.
void ReleaseImage(BgrImage *image);

// Composites count pixels of 4 bytes (blue, green, red, alpha; 255 opaque)
// over background into pixels of 3 bytes at bgr. bgr may be bgra itself: the
// output never overtakes the input.
void CompositeOver(const unsigned char *bgra, size_t count, Color background, unsigned char *bgr);

// The grey level of a blue-green-red pixel (ITU-R BT.601 weights, as
// netpbm's ppmtopgm uses).
unsigned char Luminance(const unsigned char *bgr);

// Whether any pixel is black (0, 0, 0).
bool HasBlackPixel(const BgrImage &image);

// Whether every pixel is grey, or black or white only.
Tones ImageTones(const BgrImage &image);

#endif
