// SPDX-License-Identifier: MIT
#include "background.h"

#include <stdio.h>

#include "platform.h"
#include "xpm_io.h"

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ParseHex(const std::string &text, Color *color) {
    if (text.size() != 7 || text[0] != '#') return false;
    unsigned char channels[3];
    for (int c = 0; c < 3; c++) {
        int high = HexDigit(text[1 + 2 * c]);
        int low = HexDigit(text[2 + 2 * c]);
        if (high < 0 || low < 0) return false;
        channels[c] = (unsigned char)(high * 16 + low);
    }
    *color = Color{channels[0], channels[1], channels[2]};
    return true;
}

// The name in lower case without spaces, as the module compares names; ""
// when it holds anything but letters, digits and spaces, which also keeps it
// from ending the XPM string it is written into.
std::string FoldedName(const std::string &text) {
    std::string folded;
    for (char c : text) {
        if (c == ' ') continue;
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9')) return "";
        folded += letter && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
    }
    return folded;
}

// The module's colour for name, read from a one-pixel XPM file written into
// scratch.
bool LookUpName(const XpmModule &module, const std::string &name, const std::string &scratch, Color *color) {
    std::string path = InFolder(scratch, "background.xpm");
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) return false;
    bool written = fprintf(file, "/* XPM */\nstatic char *b[] = {\n\"1 1 1 1\",\n\"a c %s\",\n\"a\"};\n",
                           name.c_str()) > 0;
    if (fclose(file) != 0) written = false;
    unsigned char bgr[3] = {0, 0, 0};
    HostImage image = {0, 0, 0, nullptr};
    bool read =
        written && ModuleRead(module, path, &image) == XpmSuccess && image.width == 1 && image.height == 1;
    if (read) {
        image.pixels = bgr;
        read = ModuleRead(module, path, &image) == XpmSuccess;
    }
    remove(path.c_str());
    *color = Color{bgr[2], bgr[1], bgr[0]};
    return read;
}

}  // namespace

bool BackgroundIsName(const std::string &text) {
    return !text.empty() && text[0] != '#';
}

bool ParseBackground(const XpmModule &module, const std::string &text, const std::string &scratch,
                     Color *color, std::string *error) {
    if (!BackgroundIsName(text)) {
        if (ParseHex(text, color)) return true;
        *error = "--background " + text + " is not a colour: use #rrggbb or a colour name";
        return false;
    }
    std::string folded = FoldedName(text);
    if (folded == "none") {
        *error = "--background None is transparency itself; name a colour";
        return false;
    }
    // The module reads a name it does not know as red, so red from any other
    // name means an unknown one.
    Color found;
    if (folded.empty() || !LookUpName(module, text, scratch, &found) ||
        (found.red == 255 && found.green == 0 && found.blue == 0 && folded != "red")) {
        *error =
            "--background " + text + " is not a colour name XPM knows: use #rrggbb or a name such as white";
        return false;
    }
    *color = found;
    return true;
}
