// SPDX-License-Identifier: MIT
// PNG files through libpng.
#ifndef XPMCONV_PNG_IO_H
#define XPMCONV_PNG_IO_H

#include <stdio.h>

#include <string>

#include "image.h"

// Reads a PNG from the start of file: any colour type and bit depth, palettes
// and grey expanded, 16-bit samples scaled to 8 bits, and alpha (or a tRNS
// chunk) composited over background. On success fills image; on failure
// leaves it zeroed and puts the reason in error.
bool ReadPng(FILE *file, Color background, BgrImage *image, std::string *error);

// Writes image to file as an 8-bit RGB PNG; false with the reason in error.
// The caller closes the file and checks that close.
bool WritePng(FILE *file, const BgrImage &image, std::string *error);

#endif
