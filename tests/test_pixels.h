// SPDX-License-Identifier: MIT
// Host pixels for the writing tests.
#ifndef XPMPLUGIN_TEST_PIXELS_H
#define XPMPLUGIN_TEST_PIXELS_H

#include <vector>

#include "color_types.h"

// The host's blue, green, red bytes of a list of packed colours.
inline std::vector<unsigned char> PixelsFromColors(const std::vector<PackedColor> &colors) {
    std::vector<unsigned char> bytes;
    bytes.reserve(colors.size() * 3);
    for (PackedColor color : colors) {
        bytes.push_back((unsigned char)(color >> 16));
        bytes.push_back((unsigned char)(color >> 8));
        bytes.push_back((unsigned char)color);
    }
    return bytes;
}

#endif
