// SPDX-License-Identifier: MIT
#include "png_io.h"

#include <png.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

const size_t kMessageSize = 256;

// libpng's error callback: keeps the message for the caller and unwinds to
// the setjmp of the decoding or encoding function.
void OnPngError(png_structp png, png_const_charp message) {
    char *kept = static_cast<char *>(png_get_error_ptr(png));
    snprintf(kept, kMessageSize, "libpng: %s", message);
    png_longjmp(png, 1);
}

// Warnings (an unknown chunk, a bad CRC in an ancillary chunk) do not stop the
// conversion, and a converter that prints them for every odd file only adds
// noise.
void OnPngWarning(png_structp, png_const_charp) {}

// Everything a PNG read holds, so that one function releases it whichever
// way the decoding ended.
struct PngReader {
    FILE *file;
    Color background;
    png_structp png;
    png_infop info;
    png_bytep *rows;
    unsigned char *pixels;
    uint32_t width;
    uint32_t height;
    char message[kMessageSize];
};

// Decodes the PNG into reader->pixels as 8-bit blue, green, red. Returns
// false with reader->message set. Holds no locals across setjmp that change
// after it, so a longjmp from libpng leaves nothing half-owned here.
bool DecodePng(PngReader *reader) {
    if (setjmp(png_jmpbuf(reader->png))) return false;
    png_structp png = reader->png;
    png_infop info = reader->info;
    png_init_io(png, reader->file);
    png_read_info(png, info);
    png_byte color_type = png_get_color_type(png, info);
    png_byte bit_depth = png_get_bit_depth(png, info);
    if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (bit_depth == 16) png_set_scale_16(png);
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    uint32_t width = png_get_image_width(png, info);
    uint32_t height = png_get_image_height(png, info);
    size_t channels = png_get_channels(png, info);
    size_t size = 0;
    if ((channels != 3 && channels != 4) || !PixelBytes(width, height, channels, &size) ||
        png_get_rowbytes(png, info) != (size_t)width * channels) {
        snprintf(reader->message, kMessageSize, "a %ux%u PNG of this layout cannot be held in memory",
                 (unsigned)width, (unsigned)height);
        return false;
    }
    reader->pixels = static_cast<unsigned char *>(malloc(size));
    // calloc checks height * sizeof(png_bytep) itself.
    reader->rows = static_cast<png_bytep *>(calloc(height, sizeof(png_bytep)));
    if (!reader->pixels || !reader->rows) {
        snprintf(reader->message, kMessageSize, "not enough memory for a %ux%u image", (unsigned)width,
                 (unsigned)height);
        return false;
    }
    for (uint32_t y = 0; y < height; y++) reader->rows[y] = reader->pixels + (size_t)y * width * channels;
    png_read_image(png, reader->rows);
    png_read_end(png, nullptr);
    if (channels == 4) {
        size_t count = (size_t)width * height;
        CompositeOver(reader->pixels, count, reader->background, reader->pixels);
        // Giving back the alpha bytes may fail; the larger block serves as well.
        void *smaller = realloc(reader->pixels, count * 3);
        if (smaller) reader->pixels = static_cast<unsigned char *>(smaller);
    }
    reader->width = width;
    reader->height = height;
    return true;
}

// What a PNG write holds, released by its caller whichever way it ended.
struct PngWriter {
    FILE *file;
    png_structp png;
    png_infop info;
    const BgrImage *image;
    char message[kMessageSize];
};

// Encodes writer->image as 8-bit RGB; returns false with writer->message set.
bool EncodePng(PngWriter *writer) {
    if (setjmp(png_jmpbuf(writer->png))) return false;
    png_structp png = writer->png;
    const BgrImage &image = *writer->image;
    png_init_io(png, writer->file);
    png_set_IHDR(png, writer->info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, writer->info);
    png_set_bgr(png);
    for (uint32_t y = 0; y < image.height; y++) {
        png_write_row(png, image.pixels + (size_t)y * image.width * 3);
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool ReadPng(FILE *file, Color background, BgrImage *image, std::string *error) {
    PngReader reader;
    memset(&reader, 0, sizeof reader);
    reader.file = file;
    reader.background = background;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, reader.message, OnPngError, OnPngWarning);
    if (reader.png) reader.info = png_create_info_struct(reader.png);
    bool decoded = false;
    if (!reader.png || !reader.info) {
        snprintf(reader.message, kMessageSize, "not enough memory for the PNG reader");
    } else {
        decoded = DecodePng(&reader);
    }
    png_destroy_read_struct(&reader.png, &reader.info, nullptr);
    free(reader.rows);
    image->width = decoded ? reader.width : 0;
    image->height = decoded ? reader.height : 0;
    image->pixels = decoded ? reader.pixels : nullptr;
    if (!decoded) {
        free(reader.pixels);
        *error = reader.message;
    }
    return decoded;
}

bool WritePng(FILE *file, const BgrImage &image, std::string *error) {
    PngWriter writer;
    memset(&writer, 0, sizeof writer);
    writer.file = file;
    writer.image = &image;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, writer.message, OnPngError, OnPngWarning);
    if (writer.png) writer.info = png_create_info_struct(writer.png);
    bool encoded = false;
    if (!writer.png || !writer.info) {
        snprintf(writer.message, kMessageSize, "not enough memory for the PNG writer");
    } else {
        encoded = EncodePng(&writer);
    }
    png_destroy_write_struct(&writer.png, &writer.info);
    if (!encoded) *error = writer.message;
    return encoded;
}
