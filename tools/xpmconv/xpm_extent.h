// SPDX-License-Identifier: MIT
// What an XPM file holds after its header, counted from its text: for the
// message of a read that the module refused or could not hold, which would
// otherwise blame the file's changing or the machine's memory for a header
// that declares more than the file has.
#ifndef XPMCONV_XPM_EXTENT_H
#define XPMCONV_XPM_EXTENT_H

#include <stdint.h>

#include <string>

// The strings of the file, as libXpm's reader meets them.
struct XpmExtent {
    bool known;             // false: the text could not be read (.Z data, an I/O error)
    uint64_t colors;        // colour entries, up to the declared count
    uint64_t rows;          // whole pixel strings after them, extensions left out
    uint64_t short_row;     // the first row narrower than declared, from 1; 0 for none
    uint64_t short_pixels;  // the pixels of that row
    uint64_t first_pixels;  // the pixels of the first row
    bool rows_alike;        // every row holds first_pixels
    bool cut_off;           // the text ends inside a string or comment, or before
                            // the closing brace of its array (XPM 1 and 3)
    bool data_cut_off;      // its gzip data ends too soon
};

// Counts the strings of the XPM file at path (plain or gzip data) against
// its header's numbers (the characters per pixel are read from the text).
XpmExtent MeasureXpm(const std::string &path, uint32_t width, uint32_t height, uint32_t ncolors);

// "NAME declares 640 × 640 pixels but holds 64 rows of 64 pixels", or
// "NAME is cut off: it declares 16 × 16 pixels but holds 6 rows", for a
// file that holds fewer colour entries, rows or pixels in a row than its
// header declares, or gzip data that ends too soon; "" when it holds all of
// them (or its text cannot be read).
std::string ShortfallMessage(const std::string &name, const XpmExtent &extent, uint32_t width,
                             uint32_t height, uint32_t ncolors);

#endif
