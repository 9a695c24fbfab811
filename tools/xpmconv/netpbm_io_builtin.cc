// SPDX-License-Identifier: MIT
// PPM alone, written by hand, for builds without libnetpbm: P6 and P3 read,
// P6 written.
#include "netpbm_io.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

#include "platform.h"
#include "stream_size.h"

namespace {

// A header or plain-format number reader over a stdio stream.
struct PpmInput {
    FILE *file;
    bool failed;
};

// Skips blanks and "#" comments (to the end of their line) before a number.
void SkipPpmSpace(PpmInput *input) {
    for (;;) {
        int c = getc(input->file);
        if (c == '#') {
            while (c != '\n' && c != '\r' && c != EOF) c = getc(input->file);
            continue;
        }
        if (IsNetpbmBlank(c)) continue;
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
        if (value > limit) {
            input->failed = true;
            return 0;
        }
        digits++;
    }
    if (c != EOF) ungetc(c, input->file);
    if (digits == 0) input->failed = true;
    return (uint32_t)value;
}

unsigned char ScaleSample(uint32_t sample, uint32_t maxval) {
    if (maxval == 255) return (unsigned char)sample;
    return (unsigned char)((sample * 255 + maxval / 2) / maxval);
}

// Reads the samples after the header into image, red-green-blue triples
// stored blue first. kExitOk, or the exit code with the reason in error:
// the data is short or a sample exceeds maxval, or a row finds no memory.
int ReadPpmRaster(PpmInput *input, bool plain, uint32_t maxval, const BgrImage &image, std::string *error) {
    size_t row_samples = (size_t)image.width * 3;
    size_t sample_bytes = plain ? 1 : maxval > 255 ? 2 : 1;
    unsigned char *row = plain ? nullptr : static_cast<unsigned char *>(malloc(row_samples * sample_bytes));
    if (!plain && !row) {
        *error = "not enough memory for a row";
        return kExitMemory;
    }
    bool ok = true;
    for (uint32_t y = 0; y < image.height && ok; y++) {
        if (!plain && fread(row, sample_bytes, row_samples, input->file) != row_samples) {
            *error = "the data is cut short";
            ok = false;
            break;
        }
        unsigned char *out = image.pixels + (size_t)y * row_samples;
        for (size_t i = 0; i < row_samples; i++) {
            uint32_t sample = plain               ? ReadPpmNumber(input, maxval)
                              : sample_bytes == 2 ? (uint32_t)row[2 * i] << 8 | row[2 * i + 1]
                                                  : row[i];
            if (input->failed || sample > maxval) {
                *error = "bad, missing or too large sample in the PPM data";
                ok = false;
                break;
            }
            // Red, green, blue in the file; blue first in memory.
            size_t pixel = i - i % 3;
            out[pixel + 2 - i % 3] = ScaleSample(sample, maxval);
        }
    }
    free(row);
    return ok ? kExitOk : kExitData;
}

}  // namespace

bool NetpbmSupports(ImageFormat format) {
    return format == kFormatPpm;
}

const char *NetpbmFormatList() {
    return "PPM";
}

int ReadNetpbm(FILE *file, Color, BgrImage *image, std::string *error) {
    image->width = 0;
    image->height = 0;
    image->pixels = nullptr;
    PpmInput input = {file, false};
    int p = getc(file);
    int kind = getc(file);
    if (p != 'P' || (kind != '6' && kind != '3')) {
        *error = std::string("this xpmconv reads only PPM (P6 or P3) of the netpbm formats");
        return kExitData;
    }
    uint32_t width = ReadPpmNumber(&input, UINT32_MAX);
    uint32_t height = input.failed ? 0 : ReadPpmNumber(&input, UINT32_MAX);
    uint32_t maxval = input.failed ? 0 : ReadPpmNumber(&input, 65535);
    // The binary raster starts after exactly one blank following maxval.
    bool separated = !input.failed && IsNetpbmBlank(getc(file));
    size_t size = 0;
    uint64_t raster = (uint64_t)width * height * 3 * (maxval > 255 ? 2 : 1);
    BgrImage read = {0, 0, nullptr};
    int failure = kExitData;
    if (input.failed || !separated || maxval == 0) {
        *error = "bad PPM header";
    } else if (width == 0 || height == 0) {
        *error = "the image is empty";
    } else if (!PixelBytes(width, height, 3, &size)) {
        *error = "a " + SizeText(width, height) + " image does not fit in memory";
        failure = kExitMemory;
    } else if (kind == '6' && !StreamHolds(file, raster)) {
        *error = "the data is cut short";
    } else if (!AllocateImage(width, height, &read, error)) {
        failure = kExitMemory;
    } else if ((failure = ReadPpmRaster(&input, kind == '3', maxval, read, error)) != kExitOk) {
        ReleaseImage(&read);
    }
    *image = read;
    return read.pixels ? kExitOk : failure;
}

bool WriteNetpbm(FILE *file, ImageFormat format, const BgrImage &image, std::string *error) {
    if (format != kFormatPpm) {
        *error = "this xpmconv writes only PPM of the netpbm formats";
        return false;
    }
    size_t row_bytes = (size_t)image.width * 3;
    unsigned char *row = static_cast<unsigned char *>(malloc(row_bytes ? row_bytes : 1));
    if (!row) {
        *error = "not enough memory for a row";
        return false;
    }
    errno = 0;
    bool ok = fprintf(file, "P6\n%u %u\n255\n", (unsigned)image.width, (unsigned)image.height) > 0;
    for (uint32_t y = 0; ok && y < image.height; y++) {
        const unsigned char *in = image.pixels + (size_t)y * row_bytes;
        for (size_t i = 0; i < row_bytes; i += 3) {
            row[i] = in[i + 2];
            row[i + 1] = in[i + 1];
            row[i + 2] = in[i];
        }
        ok = fwrite(row, 1, row_bytes, file) == row_bytes;
    }
    if (!ok) *error = SystemErrorText(errno ? errno : EIO);
    free(row);
    return ok;
}
