// SPDX-License-Identifier: MIT
#include "png_io.h"

#include <png.h>
#include <stdint.h>
#include <stdlib.h>
#include <errno.h>
#include <string.h>

#include "platform.h"

namespace {

const size_t kMessageSize = 256;

// libpng's error callback: keeps the message for the caller and unwinds to
// the setjmp of the decoding or encoding function.
void OnPngError(png_structp png, png_const_charp message) {
    char *kept = static_cast<char *>(png_get_error_ptr(png));
    snprintf(kept, kMessageSize, "%s", message);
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
    int failure;     // the exit code of a failure that is not libpng's verdict
    bool ended;      // the file ended before libpng had all it asked for
    int read_error;  // the errno of a read that failed
    char message[kMessageSize];
};

// libpng's read callback, in place of its own, which says "Read Error" both
// for a file that ends too soon and for one the system cannot read.
void ReadPngData(png_structp png, png_bytep data, size_t length) {
    PngReader *reader = static_cast<PngReader *>(png_get_io_ptr(png));
    if (fread(data, 1, length, reader->file) == length) return;
    if (ferror(reader->file)) {
        reader->read_error = errno ? errno : EIO;
    } else {
        reader->ended = true;
    }
    png_error(png, "the file ends too soon");
}

// Decodes the PNG into reader->pixels as 8-bit blue, green, red. Returns
// false with reader->message set. Holds no locals across setjmp that change
// after it, so a longjmp from libpng leaves nothing half-owned here.
bool DecodePng(PngReader *reader) {
    if (setjmp(png_jmpbuf(reader->png))) return false;
    png_structp png = reader->png;
    png_infop info = reader->info;
    png_set_read_fn(png, reader, ReadPngData);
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
        reader->failure = kExitMemory;
        return false;
    }
    reader->pixels = static_cast<unsigned char *>(malloc(size));
    // calloc checks height * sizeof(png_bytep) itself.
    reader->rows = static_cast<png_bytep *>(calloc(height, sizeof(png_bytep)));
    if (!reader->pixels || !reader->rows) {
        snprintf(reader->message, kMessageSize, "not enough memory for a %ux%u image", (unsigned)width,
                 (unsigned)height);
        reader->failure = kExitMemory;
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

int ReadPng(FILE *file, const std::string &name, Color background, BgrImage *image, std::string *error) {
    PngReader reader;
    memset(&reader, 0, sizeof reader);
    reader.file = file;
    reader.background = background;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, reader.message, OnPngError, OnPngWarning);
    if (reader.png) reader.info = png_create_info_struct(reader.png);
    bool decoded = false;
    errno = 0;
    if (!reader.png || !reader.info) {
        snprintf(reader.message, kMessageSize, "not enough memory for the PNG reader");
        reader.failure = kExitMemory;
    } else {
        decoded = DecodePng(&reader);
    }
    png_destroy_read_struct(&reader.png, &reader.info, nullptr);
    free(reader.rows);
    image->width = decoded ? reader.width : 0;
    image->height = decoded ? reader.height : 0;
    image->pixels = decoded ? reader.pixels : nullptr;
    if (decoded) return kExitOk;
    free(reader.pixels);
    if (reader.read_error) {
        *error = "cannot read " + name + ": " + SystemErrorText(reader.read_error);
        return kExitInput;
    }
    if (reader.ended) {
        *error = name + " is a cut-off PNG file: it ends before its image does";
        return kExitData;
    }
    if (reader.failure == kExitMemory) {
        *error = name + ": " + reader.message;
        return kExitMemory;
    }
    // libpng's words say what it found wrong ("IHDR: CRC error").
    *error = name + " is a damaged PNG file (libpng: " + reader.message + ")";
    return kExitData;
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
    if (!encoded)
        *error = writer.png && writer.info ? std::string("libpng: ") + writer.message : writer.message;
    return encoded;
}
