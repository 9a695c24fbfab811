// SPDX-License-Identifier: MIT
// The --background colour: what transparent input pixels are composited over.
#ifndef XPMCONV_BACKGROUND_H
#define XPMCONV_BACKGROUND_H

#include <string>

#include "image.h"
#include "module_loader.h"

// Whether text is a colour name, which ParseBackground looks up through the
// module in a file of the private directory (a #rrggbb colour needs none).
bool BackgroundIsName(const std::string &text);

// Reads "#rrggbb", or a colour name as an XPM file may use it (letter case
// and spaces ignored), looked up through the module so that the names are
// exactly the module's. False with the reason in error.
bool ParseBackground(const XpmModule &module, const std::string &text, const std::string &scratch,
                     Color *color, std::string *error);

#endif
