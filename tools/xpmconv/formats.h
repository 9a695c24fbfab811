// SPDX-License-Identifier: MIT
// The image formats xpmconv converts between: telling an input's format by
// its bytes, an output's by its name or --to, and the names of each.
#ifndef XPMCONV_FORMATS_H
#define XPMCONV_FORMATS_H

#include <stddef.h>

#include <string>

enum ImageFormat {
    kFormatUnknown,
    kFormatXpm,
    kFormatXpmGzip,      // written by libXpm's gzip, read through the module
    kFormatXpmCompress,  // LZW (.Z): compress(1) writes it, gzip reads it
    kFormatPng,
    kFormatPbm,
    kFormatPgm,
    kFormatPpm,
    kFormatPam,
    kFormatPnm,  // output only: the least of PBM, PGM and PPM that holds the image
};

// What a file's first bytes say it holds: one of the formats above
// (kFormatXpm when nothing else matches: the module's header query then has
// the last word), or, in foreign, the name of a format xpmconv does not read.
struct ContentKind {
    ImageFormat format;
    const char *foreign;  // "a JPEG image", ...; null when format is set
};

// How many leading bytes DetectContent looks at.
const size_t kContentHeadSize = 16;

// Whether c (a byte, or getc's EOF) is one of the blanks that separate
// netpbm's header fields.
bool IsNetpbmBlank(int c);

// The format told by the first length bytes of a file (fewer than
// kContentHeadSize only when the file is that short).
ContentKind DetectContent(const unsigned char *head, size_t length);

// The output format an output file name asks for (.xpm, .xpm.gz, .xpm.Z,
// .png, .ppm, .pgm, .pbm, .pam, .pnm; letter case ignored but in the
// compression suffix, which libXpm matches exactly), or kFormatUnknown.
ImageFormat FormatFromOutputName(const std::string &path);

// The format --to names ("png", "xpm.gz", ...), or kFormatUnknown.
ImageFormat FormatFromName(const std::string &name);

// The name --to takes for a format ("xpm.gz").
const char *FormatName(ImageFormat format);

// The format's name in capitals, as messages name an image of it ("PNG",
// "XPM.GZ").
std::string FormatTitle(ImageFormat format);

// The formats --to takes, for messages: "xpm, xpm.gz, ..., pnm".
std::string FormatNameList();

// The XPM format libXpm writes under path: compressed when the name ends in
// .gz or .Z, whatever comes before.
ImageFormat XpmFormatForName(const std::string &path);

// Whether the module reads or writes the format (XPM, plain or compressed).
bool IsXpmFormat(ImageFormat format);

// Whether the format is one of netpbm's (PBM, PGM, PPM, PAM, PNM).
bool IsNetpbmFormat(ImageFormat format);

// The part of path after its last folder separator.
std::string FileNamePart(const std::string &path);

// The file an input converts to in directory: the input's name without its
// folder and its image extension, with the format's extension.
std::string OutputPathFor(const std::string &input, const std::string &directory, ImageFormat format);

#endif
