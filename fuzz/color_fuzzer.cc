// SPDX-License-Identifier: MIT
// Arbitrary colour strings through ParseColorSpec and LookupColorName.
// Besides memory errors (the string is an exactly sized heap copy), the
// checks are properties every answer must have: the two forms of a parsed
// colour agree, a name means the same in any letter case and with any
// spaces, "#" forms are accepted by length alone, and the case-folding
// comparison is antisymmetric.
#include <string.h>

#include <string>

#include "fuzz_support.h"
#include "read/read_conversion.h"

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

int Sign(int v) {
    return (v > 0) - (v < 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text((const char *)data, strnlen((const char *)data, size));
    char *spec = HeapString(text);

    ColorRecord record;
    memset(&record, 0xee, sizeof record);
    int parsed = ParseColorSpec(spec, &record);
    if (text[0] == '#') {
        size_t length = text.size();
        FUZZ_CHECK(parsed == (length == 4 || length == 7 || length == 13));
        int r, g, b;
        FUZZ_CHECK(ParseHexColor(spec, &r, &g, &b) == parsed);
        if (parsed) FUZZ_CHECK(r == record.red && g == record.green && b == record.blue);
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
        FUZZ_CHECK(record.pixel == PackColor(record.red, record.green, record.blue));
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
