// SPDX-License-Identifier: MIT
// Colour specifications: "#" hexadecimal forms and colour names.
#include <string.h>

#include "read/read_conversion.h"

int HexDigitValue(char c) {
    unsigned char u = (unsigned char)c;
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return 0;
}

int ParseHexColor(const char *text, int *red, int *green, int *blue) {
    if (text == NULL || text[0] != '#') return 0;
    // Only lengths up to 13 are accepted, so counting stops at 14 and the
    // parse takes constant time however long the string is.
    size_t length = strnlen(text, 14);
    size_t step;
    switch (length) {
        case 4:
            *red = 16 * HexDigitValue(text[1]);
            *green = 16 * HexDigitValue(text[2]);
            *blue = 16 * HexDigitValue(text[3]);
            return 1;
        case 7:
            step = 2;
            break;
        case 13:
            // The high byte of each 16-bit channel; the low digits are ignored.
            step = 4;
            break;
        default:
            return 0;
    }
    *red = 16 * HexDigitValue(text[1]) + HexDigitValue(text[2]);
    *green = 16 * HexDigitValue(text[1 + step]) + HexDigitValue(text[2 + step]);
    *blue = 16 * HexDigitValue(text[1 + 2 * step]) + HexDigitValue(text[2 + 2 * step]);
    return 1;
}

int ParseColorSpec(const char *text, ColorRecord *result) {
    if (text == NULL) return 0;
    int red, green, blue;
    // The first character alone chooses the form: a rejected "#" string is
    // not retried as a name.
    int ok = text[0] == '#' ? ParseHexColor(text, &red, &green, &blue)
                            : LookupColorName(text, &red, &green, &blue);
    if (!ok) return 0;
    result->pixel = PackColor((unsigned)red, (unsigned)green, (unsigned)blue);
    result->red = (uint8_t)red;
    result->green = (uint8_t)green;
    result->blue = (uint8_t)blue;
    return 1;
}
