// SPDX-License-Identifier: MIT
// What an XPM file's colours are that the module's pixels do not show:
// pixels of colour None, which the module gives black since the host's
// pixels have no transparency, and "#" colours with characters that are not
// hexadecimal digits, which the module reads as 0. xpmconv tells its user
// of both.
#ifndef XPMCONV_COLOR_FACTS_H
#define XPMCONV_COLOR_FACTS_H

#include <stdint.h>

#include <string>

struct ColorFacts {
    uint64_t transparent;   // pixels whose colour is None
    uint64_t odd_hex;       // colour entries whose "#" colour has a digit that is not hexadecimal
    std::string first_odd;  // the first such colour ("#zzzzzz")
};

// The facts of the XPM file at path, through libXpm. Each colour entry's
// colour is its first key in the module's order c, g, g4, m. count_none:
// whether None pixels are to be counted at all (false when the module's
// pixels hold no black, the colour None comes out as). All zero when
// neither can be, or when libXpm cannot read the file.
ColorFacts InspectColors(const std::string &path, bool count_none);

// The colour the module reads a "#" colour of 1, 2 or 4 digits a channel as,
// each character that is not a hexadecimal digit counting as 0: "#rrggbb".
std::string ReadAsHex(const std::string &color);

#endif
