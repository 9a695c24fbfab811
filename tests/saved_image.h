// SPDX-License-Identifier: MIT
// Images for the save tests, and reading a saved file back the way a host
// does (header query, then full read).
#ifndef XPMPLUGIN_SAVED_IMAGE_H
#define XPMPLUGIN_SAVED_IMAGE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "plugin/plugin.h"

struct TestImage {
    uint32_t width, height;
    std::vector<unsigned char> pixels;
    HostImage Record() const { return {width, height, 0, const_cast<unsigned char *>(pixels.data())}; }
};

// width x height pixels in about ncolors colours, different for each seed.
inline TestImage MakeTestImage(uint32_t width, uint32_t height, uint32_t ncolors, uint32_t seed) {
    TestImage image = {width, height, std::vector<unsigned char>((size_t)width * height * 3)};
    for (size_t k = 0; k < (size_t)width * height; k++) {
        uint32_t v = ((uint32_t)(k * 7 / 3) % ncolors + seed * 977u) * 2654435761u;
        image.pixels[3 * k] = (unsigned char)v;
        image.pixels[3 * k + 1] = (unsigned char)(v >> 8);
        image.pixels[3 * k + 2] = (unsigned char)(v >> 16);
    }
    return image;
}

// width x height pixels drawn at random from ncolors colours: compresses
// poorly, so that compressed output is about as long as the text.
inline TestImage MakeNoisyImage(uint32_t width, uint32_t height, uint32_t ncolors, uint32_t seed) {
    TestImage image = MakeTestImage(width, height, 1, 0);
    uint32_t state = seed * 2891336453u + 1;
    for (size_t k = 0; k < (size_t)width * height; k++) {
        state = state * 1664525u + 1013904223u;
        uint32_t v = ((state >> 8) % ncolors) * 2654435761u;
        image.pixels[3 * k] = (unsigned char)v;
        image.pixels[3 * k + 1] = (unsigned char)(v >> 8);
        image.pixels[3 * k + 2] = (unsigned char)(v >> 16);
    }
    return image;
}

// True when path reads back, through both calls, as exactly image.
inline bool ReadsBackAs(const std::string &path, const TestImage &image) {
    HostImage in = {0, 0, 0, nullptr};
    if (ReadXpmImage(path.c_str(), &in) != XpmSuccess) return false;
    if (in.width != image.width || in.height != image.height) return false;
    std::vector<unsigned char> back(image.pixels.size(), 0);
    in.pixels = back.data();
    return ReadXpmImage(path.c_str(), &in) == XpmSuccess && back == image.pixels;
}

#endif
