// SPDX-License-Identifier: MIT
// The facts come from libXpm itself, the parser the module reads with: a
// parser of xpmconv's own could disagree with it on some of the syntaxes,
// the compressed files and the damaged ones that libXpm accepts. That is a
// second full parse, so xpmconv asks for it only when a plain file's bytes
// hold what an entry must spell: None as a word (and the module's pixels
// hold black), or "#" starting a word with a character in it that is not a
// hexadecimal digit.
#include "color_facts.h"

#include <stdio.h>
#include <string.h>

#include <vector>

#include "libxpm.h"

namespace {

// Whether c may end a word of a colour entry: a blank, a line end or the
// quote of a string (XPM 1 gives each colour a string of its own).
bool EndsWord(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '"';
}

bool IsHexDigit(int c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// Whether text starts with "none" in any letter case.
bool StartsWithNone(const unsigned char *text) {
    for (size_t i = 0; i < 4; i++) {
        int c = text[i];
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        if (c != "none"[i]) return false;
    }
    return true;
}

// What a plain file's bytes may name: None as a word, the only way an entry
// names it; a "#" colour with a digit that is not hexadecimal. A "#" at the
// start of a line is XPM 1's #define, not a colour.
struct Hints {
    bool none;
    bool odd_hex;
};

// Scans block[0...length) from at, in words; kKeep bytes past a word's
// start must be in the block for it to be judged (a longer "#" word is no
// colour the module reads).
const size_t kKeep = 14;

void ScanWords(const unsigned char *block, size_t length, Hints *hints) {
    for (size_t at = 0; at + kKeep < length && !(hints->none && hints->odd_hex); at++) {
        if (!EndsWord(block[at])) continue;
        const unsigned char *word = block + at + 1;
        if (!hints->none && StartsWithNone(word) && EndsWord(word[4])) hints->none = true;
        if (hints->odd_hex || word[0] != '#' || block[at] == '\n' || block[at] == '\r') continue;
        size_t end = 1;
        bool odd = false;
        for (; end < kKeep && !EndsWord(word[end]); end++) {
            if (!IsHexDigit(word[end])) odd = true;
        }
        hints->odd_hex = odd && (end == 4 || end == 7 || end == 13);
    }
}

// What a file may name: everything, for compressed data and a file that
// cannot be read.
Hints HintsOf(const std::string &path) {
    Hints hints = {true, true};
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) return hints;
    hints = Hints{false, false};
    // Each block starts with the last kKeep bytes of the one before, so that
    // a word across two reads is seen whole; the end of the file reads as
    // line ends after them.
    unsigned char block[kKeep + 65536];
    size_t kept = 0;
    bool first = true, end = false;
    while (!(hints.none && hints.odd_hex) && !end) {
        size_t got = fread(block + kept, 1, sizeof block - kept, file);
        if (got == 0) {
            end = true;
            memset(block + kept, '\n', kKeep + 1);
            got = kKeep + 1;
        }
        if (first && got >= 2 && block[0] == 0x1f && (block[1] == 0x8b || block[1] == 0x9d)) {
            hints = Hints{true, true};
        }
        first = false;
        size_t length = kept + got;
        ScanWords(block, length, &hints);
        kept = length < kKeep ? length : kKeep;
        memmove(block, block + length - kept, kept);
    }
    if (ferror(file)) hints = Hints{true, true};
    fclose(file);
    return hints;
}

// Whether a "#" colour the module reads (1, 2 or 4 digits a channel) has a
// character that is not a hexadecimal digit.
bool HasOddHex(const char *color) {
    if (color[0] != '#') return false;
    size_t length = strnlen(color, 14);
    if (length != 4 && length != 7 && length != 13) return false;
    for (size_t i = 1; i < length; i++) {
        if (!IsHexDigit((unsigned char)color[i])) return true;
    }
    return false;
}

}  // namespace

std::string ReadAsHex(const std::string &color) {
    size_t length = color.size();
    size_t step = length == 4 ? 1 : length == 7 ? 2 : 4;
    std::string hex = "#";
    for (size_t channel = 0; channel < 3; channel++) {
        const char *digits = color.c_str() + 1 + channel * step;
        // One digit fills the high nibble; four give their high byte.
        int value = step == 1 ? 16 * HexValue(digits[0]) : 16 * HexValue(digits[0]) + HexValue(digits[1]);
        char text[3];
        snprintf(text, sizeof text, "%02x", value);
        hex += text;
    }
    return hex;
}

ColorFacts InspectColors(const std::string &path, bool count_none) {
    ColorFacts facts = {0, 0, ""};
    Hints hints = HintsOf(path);
    hints.none = hints.none && count_none;
    if (!hints.none && !hints.odd_hex) return facts;
    XpmImage image;
    if (XpmReadFileToXpmImage(const_cast<char *>(path.c_str()), &image, nullptr) != XpmSuccess) return facts;
    std::vector<bool> transparent(image.ncolors, false);
    bool any = false;
    for (unsigned i = 0; i < image.ncolors; i++) {
        const XpmColor &entry = image.colorTable[i];
        const char *keys[4] = {entry.c_color, entry.g_color, entry.g4_color, entry.m_color};
        for (const char *key : keys) {
            if (!key) continue;
            transparent[i] = hints.none && StartsWithNone((const unsigned char *)key) && key[4] == '\0';
            any = any || transparent[i];
            if (HasOddHex(key) && facts.odd_hex++ == 0) facts.first_odd = key;
            break;
        }
    }
    size_t pixels = any ? (size_t)image.width * image.height : 0;
    for (size_t i = 0; i < pixels; i++) {
        if (image.data[i] < image.ncolors && transparent[image.data[i]]) facts.transparent++;
    }
    XpmFreeXpmImage(&image);
    return facts;
}
