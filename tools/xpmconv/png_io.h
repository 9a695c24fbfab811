// SPDX-License-Identifier: MIT
// PNG files through libpng.
#ifndef XPMCONV_PNG_IO_H
#define XPMCONV_PNG_IO_H

#include <stdio.h>

#include <string>

#include "image.h"
#include "report.h"

// Reads a PNG from the start of file: any colour type and bit depth, palettes
// and grey expanded, 16-bit samples scaled to 8 bits, and alpha (or a tRNS
// chunk) composited over background. kExitOk with image filled; on failure
// the exit code with image zeroed and the whole message, naming the file by
// name, in error: a file that ends too soon is cut off, one libpng refuses
// is damaged (kExitData), one that cannot be read names the system's reason
// (kExitInput), one too large to hold names the size (kExitMemory).
int ReadPng(FILE *file, const std::string &name, Color background, BgrImage *image, std::string *error);

// Writes image to file as an 8-bit RGB PNG; false with the reason in error.
// The caller closes the file and checks that close.
bool WritePng(FILE *file, const BgrImage &image, std::string *error);

#endif
