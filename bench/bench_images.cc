// SPDX-License-Identifier: MIT
#include "bench_images.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace {

// Supplies the benchmarks with pixels and files: loads binary PPMs, computes drawings in memory,
// writes a two-colour XPM and makes sure the generated images exist. Pixels are held as rows
// without padding, three bytes each, and PutBgr fixes their byte order for the drawings. PPM
// samples arrive red first and are swapped once the read has succeeded.
bool FileExists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Reads one decimal header number after optional whitespace.
bool ReadNumber(FILE *file, unsigned long *value) {
    int c = fgetc(file);
    while (c == ' ' || c == '\n' || c == '\r' || c == '\t') c = fgetc(file);
    if (c < '0' || c > '9') return false;
    unsigned long v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + (unsigned long)(c - '0');
        if (v > 1000000000ul) return false;
        c = fgetc(file);
    }
    *value = v;
    // Exactly one whitespace byte is consumed after the number. After maxval the samples begin at
    // the very next byte, so skipping more here could swallow pixel data.
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Stores 0xRRGGBB as blue, green, red.
void PutBgr(unsigned char *out, uint32_t rgb) {
    out[0] = (unsigned char)(rgb & 255);
    out[1] = (unsigned char)((rgb >> 8) & 255);
    out[2] = (unsigned char)((rgb >> 16) & 255);
}

}  // namespace

bool ReadPpmAsBgr(const std::string &path, BgrImage *image) {
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) return false;
    unsigned long width = 0, height = 0, maxval = 0;
    bool ok = fgetc(file) == 'P' && fgetc(file) == '6' && ReadNumber(file, &width) &&
              ReadNumber(file, &height) && ReadNumber(file, &maxval) && maxval == 255;
    if (ok) {
        image->width = (uint32_t)width;
        image->height = (uint32_t)height;
        image->pixels.resize((size_t)width * height * 3);
        // A short file fails here with the image already resized and partly filled, so its
        // contents mean nothing after false.
        ok = fread(image->pixels.data(), 1, image->pixels.size(), file) == image->pixels.size();
    }
    fclose(file);
    if (!ok) return false;
    for (size_t k = 0; k + 2 < image->pixels.size(); k += 3) {
        unsigned char red = image->pixels[k];
        image->pixels[k] = image->pixels[k + 2];
        image->pixels[k + 2] = red;
    }
    return true;
}

BgrImage DrawRegions(uint32_t size) {
    BgrImage image;
    image.width = image.height = size;
    image.pixels.resize((size_t)size * size * 3);
    uint32_t palette[64];
    for (uint32_t k = 0; k < 64; k++) {
        // The multipliers are odd, so no channel repeats a value within the 64 entries; k = 1
        // gives red 57, green 151, blue 193.
        palette[k] = ((k * 37 + 20) % 256) << 16 | ((k * 91 + 60) % 256) << 8 | ((k * 53 + 140) % 256);
    }
    // A nonzero size must be at least 8, because cell is a divisor below.
    const uint32_t cell = size / 8;
    unsigned char *out = image.pixels.data();
    for (uint32_t y = 0; y < size; y++) {
        uint32_t band = (y * 8 / size) * 8;
        // The shift grows by one pixel every two rows and wraps at the cell width, which slants
        // the edges. For size 512, row 100 has band 8 and shift 50.
        uint32_t shift = (y / 2) % cell;
        for (uint32_t x = 0; x < size; x++, out += 3) {
            // Adding size first keeps the unsigned subtraction from wrapping below zero.
            uint32_t column = ((x + size - shift) % size) / cell;
            // When size is not a multiple of 8 the last pixels land past column 7: for size 100,
            // cell is 12 and 99 / 12 is 8.
            PutBgr(out, palette[band + (column > 7 ? 7 : column)]);
        }
    }
    return image;
}

BgrImage DrawColorCycle(uint32_t size, uint32_t ncolors) {
    BgrImage image;
    image.width = image.height = size;
    size_t count = (size_t)size * size;
    image.pixels.resize(count * 3);
    unsigned char *out = image.pixels.data();
    uint32_t k = 0;
    for (size_t n = 0; n < count; n++, out += 3) {
        PutBgr(out, (k * 0x9E3779B1u) & 0xFFFFFFu);
        if (++k == ncolors) k = 0;
    }
    return image;
}

BgrImage DrawAllColors() {
    BgrImage image;
    image.width = image.height = 4096;
    image.pixels.resize((size_t)4096 * 4096 * 3);
    unsigned char *out = image.pixels.data();
    for (uint32_t k = 0; k < 4096u * 4096u; k++, out += 3) PutBgr(out, k);
    return image;
}

bool WriteTwoColorXpm(const std::string &path, uint32_t width, uint32_t height) {
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) return false;
    fprintf(file, "/* XPM */\nstatic char * big[] = {\n\"%u %u 2 1\",\n", width, height);
    fprintf(file, "\"a\tc #000000\",\n\"b\tc #ffffff\",\n");
    std::string row = "\"";
    // Stripes are 64 pixels wide, and one row serves for the whole image.
    for (uint32_t x = 0; x < width; x++) row += (x / 64) % 2 ? 'b' : 'a';
    row += "\",\n";
    bool ok = true;
    for (uint32_t y = 0; y < height && ok; y++) {
        ok = fwrite(row.data(), 1, row.size(), file) == row.size();
    }
    // The call stands before ok so that it runs even after a failed row; likewise fclose below,
    // which also reports errors from flushing buffered data.
    ok = fputs("};\n", file) >= 0 && ok;
    return fclose(file) == 0 && ok;
}

std::string EnsureImages(const std::string &directory, const std::string &generator) {
    static const char *const kNames[] = {"regions64",   "colors5000",   "photo200k", "photo355k",
                                         "distinct512", "twocolor4096", "names",     "photo355k-open"};
    bool complete = true;
    for (const char *name : kNames) {
        // The image the busy heap holds open is only ever parsed: no PPM.
        bool ppm = std::string(name) != "photo355k-open";
        // Only existence is checked; a single missing file reruns the generator for the whole
        // directory.
        if (!FileExists(directory + "/" + name + ".xpm") ||
            (ppm && !FileExists(directory + "/" + name + ".ppm"))) {
            complete = false;
        }
    }
    if (complete) return directory;
    std::string command = "/usr/bin/python3 '" + generator + "' '" + directory + "'";
    if (system(command.c_str()) != 0) return std::string();
    return directory;
}
