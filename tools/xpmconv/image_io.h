// PNG and PPM files to and from 8-bit RGB pixels.
#ifndef XPMCONV_IMAGE_IO_H
#define XPMCONV_IMAGE_IO_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// width * height pixels of 3 bytes, red, green, blue, rows top to bottom
// with nothing between them. pixels comes from malloc and belongs to the
// holder of the record.
struct RgbImage {
    uint32_t width;
    uint32_t height;
    unsigned char *pixels;
};

enum ImageFormat { kFormatUnknown, kFormatPng, kFormatPpm };

// Stores width * height * 3 in size, or returns false when that does not fit
// in size_t.
bool RgbBufferSize(uint32_t width, uint32_t height, size_t *size);

// The format named by the file name's extension (.png, .ppm, any letter case).
ImageFormat FormatFromExtension(const std::string &path);

// The format told by the file's first bytes: the PNG signature, or "P6" /
// "P3". kFormatUnknown when neither, or when the file cannot be read.
ImageFormat FormatFromMagic(const std::string &path);

// Reads a PNG (any colour type and depth; palette and grey expanded, 16-bit
// scaled to 8, alpha dropped) or a PPM (P6 or P3, maxval up to 65535 scaled to
// 8 bits). On success fills image; on failure leaves it alone and puts a
// one-line reason naming the file in error.
bool ReadRgbImage(const std::string &path, ImageFormat format, RgbImage *image, std::string *error);

// Writes an 8-bit RGB PNG or a binary PPM (P6, maxval 255). On failure
// removes what it wrote and puts a one-line reason naming the file in error.
bool WriteRgbImage(const std::string &path, ImageFormat format, const RgbImage &image, std::string *error);

// Frees the pixels and zeroes the record; safe on a zeroed one.
void ReleaseRgbImage(RgbImage *image);

// Exchanges the first and third byte of each of count pixels: RGB to BGR
// and back.
void SwapRedAndBlue(unsigned char *pixels, size_t count);

#endif
