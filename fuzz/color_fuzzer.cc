// SPDX-License-Identifier: MIT
// Arbitrary colour strings through ParseColorSpec and LookupColorName.
// Besides memory errors (the string is an exactly sized heap copy), the
// checks are properties every answer must have: "#" forms are accepted by
// length alone, give the channels their digits spell out (read by strtoul)
// and leave a record they reject as it was; a name means the same in any
// letter case and with any spaces; the writing side splits a parsed pixel
// into the parsed channels; and the case-folding comparison is
// antisymmetric.
#include <ctype.h>
#include <string.h>

#include <string>

#include "fuzz_support.h"
#include "read/read_conversion.h"
#include "write/write_conversion.h"

namespace {

struct Rgb {
    int red, green, blue;
    bool operator==(const Rgb &o) const { return red == o.red && green == o.green && blue == o.blue; }
};

// The text as the parser sees it: up to the first NUL, in a heap block of
// exactly its size.
char *HeapString(const std::string &text) {
    char *copy = (char *)malloc(text.size() + 1);
    FUZZ_CHECK(copy != nullptr);
    memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

Rgb Lookup(const std::string &name) {
    char *copy = HeapString(name);
    Rgb c = {-1, -1, -1};
    FUZZ_CHECK(LookupColorName(copy, &c.red, &c.green, &c.blue) == 1);
    free(copy);
    FUZZ_CHECK(c.red >= 0 && c.red <= 255 && c.green >= 0 && c.green <= 255 && c.blue >= 0 && c.blue <= 255);
    return c;
}

// The two digits a "#" form of 4, 7 or 13 characters gives each channel:
// the one-digit form's digit and 0, the first two of each group otherwise,
// with every character that is no hexadecimal digit read as 0.
std::string ChannelDigits(const std::string &text) {
    size_t group = (text.size() - 1) / 3;
    std::string digits;
    for (size_t channel = 0; channel < 3; ++channel) {
        digits += text[1 + channel * group];
        digits += group == 1 ? '0' : text[2 + channel * group];
    }
    for (char &c : digits) {
        if (!isxdigit((unsigned char)c)) c = '0';
    }
    return digits;
}

int Channel(const std::string &digits, size_t channel) {
    return (int)strtoul(digits.substr(2 * channel, 2).c_str(), nullptr, 16);
}

int Sign(int v) {
    return (v > 0) - (v < 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text((const char *)data, strnlen((const char *)data, size));
    char *spec = HeapString(text);

    ColorRecord record, untouched;
    memset(&record, 0xee, sizeof record);
    untouched = record;
    int parsed = ParseColorSpec(spec, &record);
    if (text[0] == '#') {
        size_t length = text.size();
        FUZZ_CHECK(parsed == (length == 4 || length == 7 || length == 13));
        if (parsed) {
            std::string digits = ChannelDigits(text);
            FUZZ_CHECK(record.red == Channel(digits, 0) && record.green == Channel(digits, 1) &&
                       record.blue == Channel(digits, 2));
        } else {
            FUZZ_CHECK(memcmp(&record, &untouched, sizeof record) == 0);
        }
    } else {
        // A name never fails, known or not.
        FUZZ_CHECK(parsed == 1);
        Rgb named = Lookup(text);
        FUZZ_CHECK(named.red == record.red && named.green == record.green && named.blue == record.blue);

        std::string upper, lower, spaced, unspaced;
        for (char ch : text) {
            upper += (ch >= 'a' && ch <= 'z') ? (char)(ch - 'a' + 'A') : ch;
            lower += (ch >= 'A' && ch <= 'Z') ? (char)(ch - 'A' + 'a') : ch;
            spaced += std::string(1, ch) + " ";
            if (ch != ' ') unspaced += ch;
        }
        FUZZ_CHECK(Lookup(upper) == named);
        FUZZ_CHECK(Lookup(lower) == named);
        FUZZ_CHECK(Lookup(unspaced) == named);
        // A leading space keeps the spaced form from starting with '#'.
        FUZZ_CHECK(Lookup(" " + spaced) == named);
    }
    if (parsed) {
        // The two forms of the record agree: what the reading side packed,
        // the writing side splits back into the same channels.
        ColorRecord split = {record.pixel, 0, 0, 0};
        FillColorChannels(&split, 1);
        FUZZ_CHECK(split.red == record.red && split.green == record.green && split.blue == record.blue);
        FUZZ_CHECK((record.pixel >> 24) == 0);
    }

    PackedColor resolved = 0x01020304;
    int ok = ResolveColorString(spec, &resolved);
    if (CaseFoldCompare(spec, "None") == 0) {
        FUZZ_CHECK(ok == 1 && resolved == 0);
    } else {
        FUZZ_CHECK(ok == parsed);
        if (ok) FUZZ_CHECK(resolved == record.pixel);
    }

    // Split the text in two and compare the halves both ways.
    size_t half = text.size() / 2;
    char *a = HeapString(text.substr(0, half));
    char *b = HeapString(text.substr(half));
    FUZZ_CHECK(Sign(CaseFoldCompare(a, b)) == -Sign(CaseFoldCompare(b, a)));
    FUZZ_CHECK(CaseFoldCompare(a, a) == 0);
    free(a);
    free(b);
    free(spec);
    return 0;
}
