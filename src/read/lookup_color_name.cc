// SPDX-License-Identifier: MIT
// Colour names: the case-folding comparison and the lookup in the built-in
// table.
#include <string.h>

#include "read/read_conversion.h"

namespace {

unsigned FoldCase(unsigned c) {
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

// Longer than every name of the table: a name that does not fit cannot match.
const size_t kNameLimit = 32;

// Copies name into out (kNameLimit bytes) without its spaces and with A-Z
// folded to a-z. 0 when that does not fit.
int NormaliseName(const char *name, char *out) {
    size_t n = 0;
    for (const char *in = name; *in != '\0'; ++in) {
        if (*in == ' ') continue;
        if (n == kNameLimit - 1) return 0;
        out[n++] = (char)FoldCase((unsigned char)*in);
    }
    out[n] = '\0';
    return 1;
}

}  // namespace

int CaseFoldCompare(const char *a, const char *b) {
    const unsigned char *x = (const unsigned char *)a;
    const unsigned char *y = (const unsigned char *)b;
    for (;; ++x, ++y) {
        if (*x == '\0') return 0 - (int)*y;
        if (*y == '\0') return (int)*x;
        int diff = (int)FoldCase(*x) - (int)FoldCase(*y);
        if (diff != 0) return diff;
    }
}

// Always 1: the channels of the named colour, or 255, 0, 0 for an unknown
// name. Needs no memory, so it cannot fail.
int LookupColorName(const char *name, int *red, int *green, int *blue) {
    char copy[kNameLimit];
    const ColorNameEntry *found = NULL;
    if (NormaliseName(name, copy)) {
        // Only the first "grey" is respelled: no table name holds two grays.
        char *grey = strstr(copy, "grey");
        if (grey != NULL) grey[2] = 'a';
        int lo = 0;
        int hi = ColorNameCount - 1;
        while (lo <= hi) {
            int mid = (lo + hi) / 2;
            int cmp = CaseFoldCompare(copy, ColorNameTable[mid].name);
            if (cmp == 0) {
                found = &ColorNameTable[mid];
                break;
            }
            if (cmp < 0) {
                hi = mid - 1;
            } else {
                lo = mid + 1;
            }
        }
    }
    if (found != NULL) {
        *red = (int)(found->value & 0xff);
        *green = (int)((found->value >> 8) & 0xff);
        *blue = (int)((found->value >> 16) & 0xff);
    } else {
        *red = 255;
        *green = 0;
        *blue = 0;
    }
    return 1;
}
