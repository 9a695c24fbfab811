/*
 * Reads PNG and PPM files into a malloc'd buffer of 8-bit RGB and writes such a buffer back as PNG
 * or binary PPM. The format, which can be told from a name or from a file's first bytes, selects
 * the reader or writer. A read fills the caller's image only on success, and the pixels then
 * belong to the caller; a write that fails after creating its file removes it. libpng reports
 * errors by jumping back into DecodePng or EncodePng, so their resources live in a record that the
 * calling function releases on either outcome.
 */
#include "image_io.h"

#include <errno.h>
#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// OnPngError receives a bare char pointer and assumes this size, so every buffer handed to libpng
// as its error pointer must be this long.
const size_t kMessageSize = 256;

std::string LowerCase(const std::string &text) {
    std::string lower = text;
    for (char &c : lower) {
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    }
    return lower;
}

bool EndsWith(const std::string &text, const char *tail) {
    size_t length = strlen(tail);
    return text.size() >= length && text.compare(text.size() - length, length, tail) == 0;
}

std::string OpenError(const std::string &path, int error_number) {
    return "cannot open " + path + ": " + strerror(error_number);
}

// libpng's error callback: keeps the message for the caller and unwinds to
// the setjmp of the decoding or encoding function.
void OnPngError(png_structp png, png_const_charp message) {
    // The error pointer is the message array that ReadPng or WritePng passed when creating the png
    // struct.
    char *kept = static_cast<char *>(png_get_error_ptr(png));
    snprintf(kept, kMessageSize, "libpng: %s", message);
    // libpng does not allow an error handler to return, so control has to leave by this jump.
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
    png_structp png;
    png_infop info;
    // Pointers into pixels, one for each row; the table is a separate allocation, needed only
    // while decoding.
    png_bytep *rows;
    // Goes to the caller's image on success and is freed by ReadPng on failure.
    unsigned char *pixels;
    uint32_t width;
    uint32_t height;
    char message[kMessageSize];
};

// Decodes the PNG after its signature into reader->pixels as 8-bit RGB.
// Returns false with reader->message set. Holds no locals across setjmp that
// change after it, so a longjmp from libpng leaves nothing half-owned here.
bool DecodePng(PngReader *reader) {
    // A later libpng error makes setjmp return a second time, now nonzero, with the message
    // already stored by OnPngError.
    if (setjmp(png_jmpbuf(reader->png))) return false;
    png_structp png = reader->png;
    png_infop info = reader->info;
    png_init_io(png, reader->file);
    // ReadPng has already consumed the 8 signature bytes, so libpng must not expect them again.
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    png_byte color_type = png_get_color_type(png, info);
    png_byte bit_depth = png_get_bit_depth(png, info);
    // From here to png_read_update_info, transformations are requested that bring each colour type
    // and bit depth to three 8-bit samples. They have to be set before that call, which fixes the
    // row layout.
    if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    // Scales 16-bit samples to 8 bits with rounding rather than just dropping the low byte.
    if (bit_depth == 16) png_set_scale_16(png);
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    // Expanding a palette also turns a tRNS chunk into alpha.
    if ((color_type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS)) {
        // Transparency is dropped, not blended: a transparent pixel shows whatever colour is
        // stored under it.
        png_set_strip_alpha(png);
    }
    // Lets png_read_image combine the passes of an interlaced file into complete rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    uint32_t width = png_get_image_width(png, info);
    uint32_t height = png_get_image_height(png, info);
    size_t size = 0;
    if (!RgbBufferSize(width, height, &size)) {
        snprintf(reader->message, kMessageSize, "a %ux%u image does not fit in memory", (unsigned)width,
                 (unsigned)height);
        return false;
    }
    // libpng writes this many bytes through each row pointer, so a longer row would run past the
    // width * 3 bytes set aside for it.
    if (png_get_rowbytes(png, info) != (size_t)width * 3) {
        snprintf(reader->message, kMessageSize, "unexpected PNG row layout");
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
    // The cast makes the offset a size_t product; in 32 bits it could wrap for a large image.
    for (uint32_t y = 0; y < height; y++) reader->rows[y] = reader->pixels + (size_t)y * width * 3;
    png_read_image(png, reader->rows);
    // Reads on to the end chunk, so a file that breaks off after its pixels is refused too.
    png_read_end(png, nullptr);
    reader->width = width;
    reader->height = height;
    return true;
}

bool ReadPng(const std::string &path, RgbImage *image, std::string *error) {
    PngReader reader;
    // With every pointer null from the start, the cleanup below can run however far the read got.
    memset(&reader, 0, sizeof reader);
    reader.file = fopen(path.c_str(), "rb");
    if (!reader.file) {
        *error = OpenError(path, errno);
        return false;
    }
    png_byte signature[8];
    if (fread(signature, 1, 8, reader.file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        fclose(reader.file);
        *error = path + " is not a PNG file";
        return false;
    }
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, reader.message, OnPngError, OnPngWarning);
    if (reader.png) reader.info = png_create_info_struct(reader.png);
    bool decoded = false;
    if (!reader.png || !reader.info) {
        snprintf(reader.message, kMessageSize, "not enough memory for the PNG reader");
    } else {
        decoded = DecodePng(&reader);
    }
    // Reached after success and failure alike; libpng accepts null structs here, as free does a
    // null row table.
    png_destroy_read_struct(&reader.png, &reader.info, nullptr);
    free(reader.rows);
    fclose(reader.file);
    if (!decoded) {
        free(reader.pixels);
        *error = path + ": " + reader.message;
        return false;
    }
    image->width = reader.width;
    image->height = reader.height;
    image->pixels = reader.pixels;
    return true;
}

// What a PNG write holds, released by its caller whichever way it ended.
struct PngWriter {
    FILE *file;
    png_structp png;
    png_infop info;
    // Borrowed from the caller of WritePng and not released with the rest.
    const RgbImage *image;
    char message[kMessageSize];
};

// Encodes writer->image as 8-bit RGB; returns false with writer->message set.
bool EncodePng(PngWriter *writer) {
    if (setjmp(png_jmpbuf(writer->png))) return false;
    png_structp png = writer->png;
    const RgbImage &image = *writer->image;
    png_init_io(png, writer->file);
    png_set_IHDR(png, writer->info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, writer->info);
    for (uint32_t y = 0; y < image.height; y++) {
        // Without interlacing, rows can go out one at a time straight from the image, with no
        // table of row pointers.
        png_write_row(png, image.pixels + (size_t)y * image.width * 3);
    }
    png_write_end(png, nullptr);
    return true;
}

bool WritePng(const std::string &path, const RgbImage &image, std::string *error) {
    PngWriter writer;
    memset(&writer, 0, sizeof writer);
    writer.image = &image;
    writer.file = fopen(path.c_str(), "wb");
    if (!writer.file) {
        *error = "cannot create " + path + ": " + strerror(errno);
        return false;
    }
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, writer.message, OnPngError, OnPngWarning);
    if (writer.png) writer.info = png_create_info_struct(writer.png);
    bool encoded = false;
    if (!writer.png || !writer.info) {
        snprintf(writer.message, kMessageSize, "not enough memory for the PNG writer");
    } else {
        encoded = EncodePng(&writer);
    }
    png_destroy_write_struct(&writer.png, &writer.info);
    // Closing flushes what stdio still buffers, so a full disk may show only here. The png structs
    // are destroyed first, which leaves errno from fclose untouched for the next line.
    bool closed = fclose(writer.file) == 0;
    // An encoding error keeps its own message, since it came first.
    if (encoded && !closed) snprintf(writer.message, kMessageSize, "%s", strerror(errno));
    if (!encoded || !closed) {
        remove(path.c_str());
        *error = "cannot write " + path + ": " + writer.message;
        return false;
    }
    return true;
}

// A PPM header or plain-format number reader over a stdio stream.
struct PpmInput {
    FILE *file;
    // Stays set once a number could not be read; callers test it instead of the returned value,
    // because 0 can also be a valid number.
    bool failed;
};

// Skips blanks and "#" comments (to the end of their line) before a number.
void SkipPpmSpace(PpmInput *input) {
    for (;;) {
        int c = getc(input->file);
        if (c == '#') {
            while (c != '\n' && c != '\r' && c != EOF) c = getc(input->file);
            // A comment may be followed by more blanks or another comment, so the loop starts
            // over.
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') continue;
        // The first character of the number goes back for ReadPpmNumber to read.
        if (c != EOF) ungetc(c, input->file);
        return;
    }
}

// Reads one unsigned decimal number of at most limit; sets failed on anything
// else.
uint32_t ReadPpmNumber(PpmInput *input, uint32_t limit) {
    SkipPpmSpace(input);
    uint64_t value = 0;
    int digits = 0;
    int c;
    while ((c = getc(input->file)) >= '0' && c <= '9') {
        value = value * 10 + (uint64_t)(c - '0');
        // Tested after each digit, so value never exceeds ten times the limit plus 9 and cannot
        // overflow 64 bits, however many digits follow. With a limit of 255, "256" passes 2 and 25
        // and fails at 256.
        if (value > limit) {
            input->failed = true;
            return 0;
        }
        digits++;
    }
    // Put back so that ReadPpm can check the blank that ends the header.
    if (c != EOF) ungetc(c, input->file);
    if (digits == 0) input->failed = true;
    return (uint32_t)value;
}

unsigned char ScaleSample(uint32_t sample, uint32_t maxval) {
    if (maxval == 255) return (unsigned char)sample;
    // Adding half of maxval rounds to nearest: 12 of 31 gives (3060 + 15) / 31 = 99. sample must
    // not exceed maxval, and maxval must not be 0. Even at 65535 the sum fits in 32 bits.
    return (unsigned char)((sample * 255 + maxval / 2) / maxval);
}

// Reads width * height samples triples after the header into pixels; false
// with a reason in message when the data is short or a sample exceeds maxval.
bool ReadPpmRaster(PpmInput *input, bool plain, uint32_t maxval, const RgbImage &image,
                   std::string *message) {
    // Cannot overflow, because ReadPpm has passed the same dimensions through RgbBufferSize.
    size_t samples = (size_t)image.width * image.height * 3;
    if (plain) {
        for (size_t i = 0; i < samples; i++) {
            uint32_t sample = ReadPpmNumber(input, maxval);
            if (input->failed) {
                *message = "bad or missing sample in the PPM data";
                return false;
            }
            image.pixels[i] = ScaleSample(sample, maxval);
        }
        return true;
    }
    size_t row_samples = (size_t)image.width * 3;
    // Binary samples take two bytes, high byte first, once maxval exceeds 255.
    size_t sample_bytes = maxval > 255 ? 2 : 1;
    if (row_samples > SIZE_MAX / sample_bytes) {
        *message = "a PPM row does not fit in memory";
        return false;
    }
    unsigned char *row = static_cast<unsigned char *>(malloc(row_samples * sample_bytes));
    if (!row) {
        *message = "not enough memory for a PPM row";
        return false;
    }
    bool ok = true;
    for (uint32_t y = 0; y < image.height && ok; y++) {
        if (fread(row, sample_bytes, row_samples, input->file) != row_samples) {
            *message = "the PPM data is cut short";
            ok = false;
            break;
        }
        unsigned char *out = image.pixels + (size_t)y * row_samples;
        for (size_t i = 0; i < row_samples; i++) {
            // The bytes 1 and 2 make 1 * 256 + 2 = 258.
            uint32_t sample = sample_bytes == 2 ? (uint32_t)row[2 * i] << 8 | row[2 * i + 1] : row[i];
            // Must come before scaling, whose result would otherwise not fit in a byte.
            if (sample > maxval) {
                *message = "a PPM sample exceeds the maxval";
                ok = false;
                break;
            }
            out[i] = ScaleSample(sample, maxval);
        }
    }
    free(row);
    return ok;
}

// Whether the file holds at least size * sample_bytes more bytes from here,
// so that a short file is refused before its buffer is allocated. A stream
// that cannot seek is given the benefit of the doubt.
bool RasterFits(FILE *file, size_t size, size_t sample_bytes) {
    long here = ftell(file);
    if (here < 0 || fseek(file, 0, SEEK_END) != 0) return true;
    long end = ftell(file);
    if (end < 0 || fseek(file, here, SEEK_SET) != 0) return true;
    uint64_t available = (uint64_t)(end - here);
    // Dividing avoids a product that could overflow. A 2x2 image has 12 samples; at two bytes
    // each, 24 remaining bytes give 12 and pass, while 23 give 11 and are refused.
    return available / sample_bytes >= size;
}

bool ReadPpm(const std::string &path, RgbImage *image, std::string *error) {
    PpmInput input = {fopen(path.c_str(), "rb"), false};
    if (!input.file) {
        *error = OpenError(path, errno);
        return false;
    }
    int p = getc(input.file);
    int kind = getc(input.file);
    if (p != 'P' || (kind != '6' && kind != '3')) {
        fclose(input.file);
        *error = path + " is not a PPM file (P6 or P3)";
        return false;
    }
    uint32_t width = ReadPpmNumber(&input, UINT32_MAX);
    // After a failure the remaining fields are not read but set to 0; the chain below tests failed
    // first, so those zeros are reported as a bad header and not as an empty image.
    uint32_t height = input.failed ? 0 : ReadPpmNumber(&input, UINT32_MAX);
    uint32_t maxval = input.failed ? 0 : ReadPpmNumber(&input, 65535);
    // The binary raster starts after exactly one blank following maxval.
    int separator = input.failed ? EOF : getc(input.file);
    bool separated = separator == ' ' || separator == '\t' || separator == '\n' || separator == '\r' ||
                     separator == '\v' || separator == '\f';
    std::string message;
    // pixels doubles as the success flag: each failing branch below leaves it null and sets
    // message.
    RgbImage read = {width, height, nullptr};
    size_t size = 0;
    // The order of these tests matters: maxval 0 is refused before ScaleSample could divide by it,
    // and size is computed before it is compared with the file and allocated. Plain data skips the
    // length test because its numbers vary in width.
    if (input.failed || !separated || maxval == 0) {
        message = "bad PPM header";
    } else if (width == 0 || height == 0) {
        message = "the PPM image is empty";
    } else if (!RgbBufferSize(width, height, &size)) {
        message =
            "a " + std::to_string(width) + "x" + std::to_string(height) + " image does not fit in memory";
    } else if (kind == '6' && !RasterFits(input.file, size, maxval > 255 ? 2 : 1)) {
        message = "the PPM data is cut short";
    } else if (!(read.pixels = static_cast<unsigned char *>(malloc(size)))) {
        message =
            "not enough memory for a " + std::to_string(width) + "x" + std::to_string(height) + " image";
    } else if (!ReadPpmRaster(&input, kind == '3', maxval, read, &message)) {
        free(read.pixels);
        read.pixels = nullptr;
    }
    fclose(input.file);
    if (!read.pixels) {
        *error = path + ": " + message;
        return false;
    }
    *image = read;
    return true;
}

bool WritePpm(const std::string &path, const RgbImage &image, std::string *error) {
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) {
        *error = "cannot create " + path + ": " + strerror(errno);
        return false;
    }
    size_t size = (size_t)image.width * image.height * 3;
    int failure = 0;
    if (fprintf(file, "P6\n%u %u\n255\n", (unsigned)image.width, (unsigned)image.height) < 0 ||
        fwrite(image.pixels, 1, size, file) != size) {
        // EIO stands in when the library left errno at 0, since a failure of 0 would count as
        // success.
        failure = errno ? errno : EIO;
    }
    // The file is closed even after a failed write, but the first error is the one reported.
    if (fclose(file) != 0 && failure == 0) failure = errno ? errno : EIO;
    if (failure != 0) {
        remove(path.c_str());
        *error = "cannot write " + path + ": " + strerror(failure);
        return false;
    }
    return true;
}

}  // namespace

bool RgbBufferSize(uint32_t width, uint32_t height, size_t *size) {
    // Tests by division before multiplying, so neither product can wrap; a zero width skips the
    // division and gives size 0.
    if (width != 0 && height > SIZE_MAX / width) return false;
    size_t pixels = (size_t)width * height;
    if (pixels > SIZE_MAX / 3) return false;
    *size = pixels * 3;
    return true;
}

ImageFormat FormatFromExtension(const std::string &path) {
    std::string lower = LowerCase(path);
    if (EndsWith(lower, ".png")) return kFormatPng;
    if (EndsWith(lower, ".ppm")) return kFormatPpm;
    return kFormatUnknown;
}

// A file that cannot be opened gives the same answer as unknown content; the reason is not passed
// on.
ImageFormat FormatFromMagic(const std::string &path) {
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) return kFormatUnknown;
    unsigned char head[8];
    size_t got = fread(head, 1, sizeof head, file);
    fclose(file);
    if (got == 8 && png_sig_cmp(head, 0, 8) == 0) return kFormatPng;
    if (got >= 3 && head[0] == 'P' && (head[1] == '6' || head[1] == '3')) {
        unsigned char c = head[2];
        // '#' is accepted as well as a blank, since a comment may follow the magic number
        // directly.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '#') {
            return kFormatPpm;
        }
    }
    return kFormatUnknown;
}

bool ReadRgbImage(const std::string &path, ImageFormat format, RgbImage *image, std::string *error) {
    if (format == kFormatPng) return ReadPng(path, image, error);
    if (format == kFormatPpm) return ReadPpm(path, image, error);
    *error = path + " is neither a PNG nor a PPM file";
    return false;
}

bool WriteRgbImage(const std::string &path, ImageFormat format, const RgbImage &image, std::string *error) {
    if (format == kFormatPng) return WritePng(path, image, error);
    if (format == kFormatPpm) return WritePpm(path, image, error);
    *error = "cannot tell the format of " + path;
    return false;
}

void ReleaseRgbImage(RgbImage *image) {
    free(image->pixels);
    // Clearing the pointer makes a second release harmless.
    image->pixels = nullptr;
    image->width = 0;
    image->height = 0;
}

// Works in place on 3-byte pixels and is its own inverse, so the same call turns RGB into BGR and
// back; the green byte in the middle stays put.
void SwapRedAndBlue(unsigned char *pixels, size_t count) {
    for (size_t i = 0; i < count; i++) {
        unsigned char red = pixels[3 * i];
        pixels[3 * i] = pixels[3 * i + 2];
        pixels[3 * i + 2] = red;
    }
}
