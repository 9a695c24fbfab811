// SPDX-License-Identifier: MIT
// The netpbm family: PBM, PGM, PPM and PAM. netpbm_io_libnetpbm.cc reads and
// writes all of them through libnetpbm; where libnetpbm is not to be had,
// netpbm_io_builtin.cc stands in for it with PPM alone. CMake picks one.
#ifndef XPMCONV_NETPBM_IO_H
#define XPMCONV_NETPBM_IO_H

#include <stdio.h>

#include <string>

#include "formats.h"
#include "image.h"
#include "report.h"

// Whether this build reads, and writes, files of format (kFormatPbm,
// kFormatPgm, kFormatPpm or kFormatPam).
bool NetpbmSupports(ImageFormat format);

// The netpbm formats this build handles, for messages: "PBM, PGM, PPM and PAM".
const char *NetpbmFormatList();

// Reads one image from the start of file: any maxval up to 65535, scaled to
// 8 bits; grey and black-and-white expanded; a PAM's opacity plane
// composited over background. kExitOk with image filled; on failure the exit
// code (kExitData, or kExitMemory for an image too large to hold) with image
// zeroed and the reason in error.
int ReadNetpbm(FILE *file, Color background, BgrImage *image, std::string *error);

// Writes image to file as a raw PBM (white where the luminance is at least
// half), PGM (the luminance), PPM or RGB PAM, all of maxval 255 but PBM;
// false with the reason in error. The caller closes the file.
bool WriteNetpbm(FILE *file, ImageFormat format, const BgrImage &image, std::string *error);

#endif
