// SPDX-License-Identifier: MIT
// The count comes from libXpm itself, the parser the module reads with: a
// parser of xpmconv's own could disagree with it on some of the syntaxes,
// the compressed files and the damaged ones that libXpm accepts. That is a
// second full parse, so xpmconv asks for it only when the module's pixels
// hold black, the colour None comes out as, and a plain file's bytes hold
// None as a word, as a colour entry must spell it.
#include "transparent_pixels.h"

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

// Whether text starts with "none" in any letter case.
bool StartsWithNone(const unsigned char *text) {
    for (size_t i = 0; i < 4; i++) {
        int c = text[i];
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        if (c != "none"[i]) return false;
    }
    return true;
}

// Whether text[at...] is None as a word: the only way an entry names it.
bool NoneWordAt(const unsigned char *text, size_t at) {
    return EndsWord(text[at]) && StartsWithNone(text + at + 1) && EndsWord(text[at + 5]);
}

// False when the file certainly names no None: a plain file without the
// word in it. Compressed data, and a file that cannot be read, may.
bool MayNameNone(const std::string &path) {
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) return true;
    // Each block starts with the last five bytes of the one before, so that
    // a word across two reads is seen whole; the end of the file reads as a
    // line end after them.
    const size_t kKeep = 5;
    unsigned char block[kKeep + 65536];
    size_t kept = 0;
    bool found = false, first = true, end = false;
    while (!found && !end) {
        size_t got = fread(block + kept, 1, sizeof block - kept, file);
        if (got == 0) {
            end = true;
            block[kept] = '\n';
            got = 1;
        }
        if (first && got >= 2 && block[0] == 0x1f && (block[1] == 0x8b || block[1] == 0x9d)) found = true;
        first = false;
        size_t length = kept + got;
        for (size_t at = 0; !found && at + kKeep < length; at++) found = NoneWordAt(block, at);
        kept = length < kKeep ? length : kKeep;
        memmove(block, block + length - kept, kept);
    }
    found = found || ferror(file);
    fclose(file);
    return found;
}

}  // namespace

uint64_t CountTransparentPixels(const std::string &path) {
    if (!MayNameNone(path)) return 0;
    XpmImage image;
    if (XpmReadFileToXpmImage(const_cast<char *>(path.c_str()), &image, nullptr) != XpmSuccess) return 0;
    std::vector<bool> transparent(image.ncolors, false);
    bool any = false;
    for (unsigned i = 0; i < image.ncolors; i++) {
        const XpmColor &entry = image.colorTable[i];
        const char *keys[4] = {entry.c_color, entry.g_color, entry.g4_color, entry.m_color};
        for (const char *key : keys) {
            if (!key) continue;
            transparent[i] = StartsWithNone((const unsigned char *)key) && key[4] == '\0';
            any = any || transparent[i];
            break;
        }
    }
    uint64_t count = 0;
    size_t pixels = any ? (size_t)image.width * image.height : 0;
    for (size_t i = 0; i < pixels; i++) {
        if (image.data[i] < image.ncolors && transparent[image.data[i]]) count++;
    }
    XpmFreeXpmImage(&image);
    return count;
}
