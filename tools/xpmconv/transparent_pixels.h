// SPDX-License-Identifier: MIT
// The pixels of an XPM file whose colour is None: the module gives them
// black, since the host's pixels have no transparency, and xpmconv tells its
// user how many there were.
#ifndef XPMCONV_TRANSPARENT_PIXELS_H
#define XPMCONV_TRANSPARENT_PIXELS_H

#include <stdint.h>

#include <string>

// How many pixels of the XPM file at path have a colour entry whose first
// key, in the module's order c, g, g4, m, is None; 0 when none has, or
// when libXpm cannot read the file.
uint64_t CountTransparentPixels(const std::string &path);

#endif
