// SPDX-License-Identifier: MIT
// Colour records shared by the reading and the writing conversion.
#ifndef XPMPLUGIN_COLOR_TYPES_H
#define XPMPLUGIN_COLOR_TYPES_H

#include <stdint.h>

// Red in bits 0-7, green in 8-15, blue in 16-23, bits 24-31 zero.
typedef uint32_t PackedColor;

// One colour in two forms: packed, and split into its channels.
struct ColorRecord {
    PackedColor pixel;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

inline PackedColor PackColor(unsigned red, unsigned green, unsigned blue) {
    return (PackedColor)(red | (green << 8) | (blue << 16));
}

#endif
