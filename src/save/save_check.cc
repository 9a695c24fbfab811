// SPDX-License-Identifier: MIT
// Whether a saved file holds all that libXpm wrote: the exact length of
// libXpm's output for an image, and a file measured against it.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "save/save.h"

static uint64_t DecimalDigits(uint64_t value) {
    uint64_t digits = 1;
    while (value >= 10) {
        value /= 10;
        digits++;
    }
    return digits;
}

// libXpm names the C array after the file's base name; a name holding '.'
// or '-' is first copied into a BUFSIZ buffer (those become '_'), which caps
// its length.
static uint64_t ArrayNameLength(const char *path) {
    const char *base = strrchr(path, '/');
    base = base ? base + 1 : path;
    uint64_t len = strlen(base);
    const uint64_t kNameBuffer = BUFSIZ;
    if ((strchr(base, '.') || strchr(base, '-')) && len > kNameBuffer - 1) len = kNameBuffer - 1;
    return len;
}

uint64_t WrittenXpmLength(const char *path, const XpmImage *image) {
    const uint64_t w = image->width, h = image->height, cpp = image->cpp, n = image->ncolors;
    // "/* XPM */\nstatic char * NAME[] = {\n"
    uint64_t length = 10 + 14 + ArrayNameLength(path) + 7;
    // "\"W H N C\",\n"
    length += 1 + DecimalDigits(w) + 1 + DecimalDigits(h) + 1 + DecimalDigits(n) + 1 + DecimalDigits(cpp) + 3;
    // one "\"CODE\tc #rrggbb\",\n" per colour
    length += n * (1 + cpp + 3 + 7 + 3);
    // rows "\"CODES\"" joined by ",\n", then "};\n"
    length += h * (w * cpp + 2) + (h - 1) * 2 + 3;
    // Every line above ends in one "\n" as libXpm writes it.
    const uint64_t lines = 3 + n + h;
    return length + lines * (WrittenLineEndLength() - 1);
}
