// SPDX-License-Identifier: MIT
// Images for the benchmarks: the generated files on disk, and the synthetic
// sweeps drawn in memory.
#ifndef XPMPLUGIN_BENCH_IMAGES_H
#define XPMPLUGIN_BENCH_IMAGES_H

#include <stdint.h>

#include <string>
#include <vector>

// Blue-green-red pixels as the host hands them to WriteXpm.
struct BgrImage {
    uint32_t width = 0, height = 0;
    std::vector<unsigned char> pixels;
};

// Reads a binary PPM (P6, maxval 255, no comments after the header's first
// line) into blue-green-red order. False when the file is not such a PPM.
bool ReadPpmAsBgr(const std::string &path, BgrImage *image);

// size x size, 64 colours in an 8 x 8 grid of cells with slanted edges: the
// same drawing as bench/make-images' regions64.
BgrImage DrawRegions(uint32_t size);

// size x size with ncolors colours (at most 2^24): pixel k has colour
// k mod ncolors, scattered over the 24-bit cube by an odd multiplier.
BgrImage DrawColorCycle(uint32_t size, uint32_t ncolors);

// 4096 x 4096, every 24-bit colour exactly once.
BgrImage DrawAllColors();

// Writes an XPM file of width x height pixels in two colours with
// characters per pixel 1; false on a write error.
bool WriteTwoColorXpm(const std::string &path, uint32_t width, uint32_t height);

// The directory holding the generated images; when XPM files are missing
// there, runs the generator (bench/make-images) into it first. Empty on
// failure.
std::string EnsureImages(const std::string &directory, const std::string &generator);

#endif
