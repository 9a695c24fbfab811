// Colour names: the case-folding comparison and the lookup in the built-in
// table.
#include <stdlib.h>
#include <string.h>

#include "read/read_conversion.h"

namespace {

unsigned FoldCase(unsigned c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// Drops every space and folds A-Z to a-z in place.
void NormaliseName(char *name) {
    char *out = name;
    for (const char *in = name; *in != '\0'; ++in) {
        if (*in == ' ') continue;
        *out++ = (char)FoldCase((unsigned char)*in);
    }
    *out = '\0';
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

// 1 with the channels set (255, 0, 0 for an unknown name); 0 with nothing
// set only when the working copy of the name cannot be allocated.
int LookupColorName(const char *name, int *red, int *green, int *blue) {
    char *copy = strdup(name);
    if (copy == NULL) return 0;
    NormaliseName(copy);
    // Only the first "grey" is respelled: no table name holds two grays.
    char *grey = strstr(copy, "grey");
    if (grey != NULL) grey[2] = 'a';

    const ColorNameEntry *found = NULL;
    int lo = 0;
    int hi = ColorNameCount - 1;
    do {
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
    } while (lo <= hi);

    if (found != NULL) {
        *red = (int)(found->value & 0xff);
        *green = (int)((found->value >> 8) & 0xff);
        *blue = (int)((found->value >> 16) & 0xff);
    } else {
        *red = 255;
        *green = 0;
        *blue = 0;
    }
    free(copy);
    return 1;
}
