// SPDX-License-Identifier: MIT
// Colour specifications: one table of strings accepted and rejected, each
// through ParseColorSpec and through ParseHexColor beneath it; every byte in
// every digit position of the three "#" forms; every channel value read back
// from the six-digit form the writer produces; and the lengths that fail.
#include "gtest_xpm.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "read/read_conversion.h"

namespace {

// Builds the expected pixel value separately from the parser, from channels in 0 to 255. Nothing
// is masked, so a larger value would spill into the next channel.
PackedColor Pack(int red, int green, int blue) {
    return (PackedColor)red | (PackedColor)green << 8 | (PackedColor)blue << 16;
}

// A record no successful parse can leave behind.
ColorRecord Sentinel() {
    ColorRecord record;
    // The top byte is nonzero, while Pack leaves it zero for channels in range. The low bytes also
    // disagree with the three channel fields below.
    record.pixel = 0xA5A5A5A5u;
    record.red = 0x5A;
    record.green = 0x5B;
    record.blue = 0x5C;
    return record;
}

// Compares field by field, so padding bytes in the record cannot affect the result.
bool IsSentinel(const ColorRecord &record) {
    ColorRecord s = Sentinel();
    return record.pixel == s.pixel && record.red == s.red && record.green == s.green && record.blue == s.blue;
}

std::string Quoted(const char *text) {
    return text ? '"' + std::string(text) + '"' : std::string("(null)");
}

// Parses text and checks all four fields of the record against red, green, blue.
void ExpectParses(const std::string &text, int red, int green, int blue) {
    // Starting from the sentinel makes a field the parser forgot to write show up as a mismatch. A
    // failed ASSERT returns from this helper only, so the caller's loop goes on to its next
    // colour.
    ColorRecord record = Sentinel();
    ASSERT_EQ(ParseColorSpec(text.c_str(), &record), 1) << '"' << text << '"';
    EXPECT_EQ(record.red, red) << '"' << text << '"';
    EXPECT_EQ(record.green, green) << '"' << text << '"';
    EXPECT_EQ(record.blue, blue) << '"' << text << '"';
    EXPECT_EQ(record.pixel, Pack(red, green, blue)) << '"' << text << '"';
}

// ParseHexColor gives 1 and red, green, blue, or (accepted false) 0 and
// writes nothing.
void ExpectHexColor(const char *text, bool accepted, int red, int green, int blue) {
    int rgb[3] = {-7, -8, -9};
    const int want[3] = {accepted ? red : -7, accepted ? green : -8, accepted ? blue : -9};
    EXPECT_EQ(ParseHexColor(text, &rgb[0], &rgb[1], &rgb[2]), accepted ? 1 : 0) << Quoted(text);
    EXPECT_TRUE(rgb[0] == want[0] && rgb[1] == want[1] && rgb[2] == want[2]) << Quoted(text);
}

// Both levels refuse text and write nothing.
void ExpectRejected(const char *text) {
    ColorRecord record = Sentinel();
    EXPECT_EQ(ParseColorSpec(text, &record), 0) << Quoted(text);
    EXPECT_TRUE(IsSentinel(record)) << Quoted(text);
    ExpectHexColor(text, false, 0, 0, 0);
}

// 1 when ParseColorSpec gives all four fields of red, green, blue.
bool ParsesTo(const std::string &text, int red, int green, int blue) {
    ColorRecord record = Sentinel();
    return ParseColorSpec(text.c_str(), &record) == 1 && record.red == red && record.green == green &&
           record.blue == blue && record.pixel == Pack(red, green, blue);
}

std::string SixDigits(int red, int green, int blue, bool upper) {
    // Room for "#", six digits and the terminating NUL, which is enough only while each channel is
    // at most 255.
    char text[8];
    snprintf(text, sizeof text, upper ? "#%02X%02X%02X" : "#%02x%02x%02x", red, green, blue);
    return text;
}

struct SpecCase {
    const char *text;
    bool accepted;
    int red, green, blue;
};

// A string that begins with "#" goes to ParseHexColor, which gives the same
// answer; every other one is a name, which ParseHexColor refuses.
TEST(ParseColorSpecTest, AcceptsAndRejectsEachStringAsTabled) {
    const SpecCase cases[] = {
        {"#ff8000", true, 255, 128, 0},
        {"#FF8000", true, 255, 128, 0},
        {"#0000ff", true, 0, 0, 255},
        {"#a1b2c3", true, 161, 178, 195},
        {"#fff", true, 240, 240, 240},
        {"#f80", true, 240, 128, 0},
        {"#abc", true, 160, 176, 192},
        {"#ABC", true, 160, 176, 192},
        {"#9af", true, 144, 160, 240},
        {"#000", true, 0, 0, 0},
        {"#ffff80800000", true, 255, 128, 0},
        {"#12345678abcd", true, 18, 86, 171},
        {"#A1FFB2FFC3FF", true, 161, 178, 195},
        // Positions 3, 4, 7, 8, 11 and 12 of the four-digit form are never read.
        {"#ffzz80..00!!", true, 255, 128, 0},
        {"#zzzzzz", true, 0, 0, 0},
        {"#1g2h3i", true, 16, 32, 48},
        {"#\xff\x80\x7f", true, 0, 0, 0},
        {"#-1+2 3", true, 1, 2, 3},
        // Names; "Blue" is as long as a "#" form, so only its first
        // character keeps ParseHexColor from reading it.
        {" #00ff00", true, 255, 0, 0},
        {" #fff", true, 255, 0, 0},
        {"fff", true, 255, 0, 0},
        {"Red", true, 255, 0, 0},
        {"Blue", true, 0, 0, 255},
        {"light goldenrod", true, 238, 221, 130},
        {"Transparent", true, 0, 0, 1},
        {"NoSuchColour", true, 255, 0, 0},
        {"", true, 255, 0, 0},
        // Rejected: null, and "#" forms of other lengths.
        {nullptr, false, 0, 0, 0},
        {"#", false, 0, 0, 0},
        {"#ff", false, 0, 0, 0},
        {"#ff00", false, 0, 0, 0},
        {"#ff000", false, 0, 0, 0},
        {"#12345", false, 0, 0, 0},
        {"#1234567", false, 0, 0, 0},
        {"#123456789", false, 0, 0, 0},
        {"#ff0000 ", false, 0, 0, 0},
        {"##ff0000", false, 0, 0, 0},
        {"#ff0000ff", false, 0, 0, 0},
        {"#1234567890abc0", false, 0, 0, 0},
    };
    for (const SpecCase &c : cases) {
        if (!c.accepted) {
            ExpectRejected(c.text);
            continue;
        }
        ExpectParses(c.text, c.red, c.green, c.blue);
        ExpectHexColor(c.text, c.text[0] == '#', c.red, c.green, c.blue);
    }
}

// Literal values check the layout without Pack, so an error shared by Pack and the parser cannot
// hide here.
TEST(ParseColorSpecTest, PutsRedInTheLowBitsAndBlueInBits16To23) {
    ColorRecord record = Sentinel();
    ASSERT_EQ(ParseColorSpec("#ff8000", &record), 1);
    EXPECT_EQ(record.pixel, 0x000080FFu);
    ASSERT_EQ(ParseColorSpec("#0000ff", &record), 1);
    EXPECT_EQ(record.pixel, 0x00FF0000u);
}

// What each character after the "#" of a form gives: R, G or B its digit
// value times 16 to red, green or blue; r, g or b its value once; - nothing
// (the low byte of a 16-bit channel must not leak in).
const char *const kHexForms[] = {"RGB", "RrGgBb", "Rr--Gg--Bb--"};

// The byte's place in "0123456789abcdef" or "0123456789ABCDEF"; 0 for
// every byte that is in neither.
int DigitValue(int byte) {
    const char *lower = "0123456789abcdef";
    const char *upper = "0123456789ABCDEF";
    for (int d = 0; d < 16; ++d) {
        if (byte == lower[d] || byte == upper[d]) return d;
    }
    return 0;
}

// Every byte but NUL (which ends the string) at each position of each form,
// the other digits 0.
TEST(ParseColorSpecTest, ReadsEveryByteInEachDigitPositionOfTheThreeForms) {
    for (const char *form : kHexForms) {
        const size_t length = 1 + strlen(form);
        int wrong = 0;
        std::string first_wrong;
        for (size_t position = 1; position < length; ++position) {
            const char place = form[position - 1];
            const char *channels = "RGBrgb";
            const char *channel = strchr(channels, place);
            for (int byte = 1; byte < 256; ++byte) {
                std::string text = "#" + std::string(length - 1, '0');
                text[position] = (char)byte;
                int rgb[3] = {0, 0, 0};
                if (channel) rgb[(channel - channels) % 3] = (place < 'a' ? 16 : 1) * DigitValue(byte);
                if (!ParsesTo(text, rgb[0], rgb[1], rgb[2]) && wrong++ == 0) {
                    first_wrong = "byte " + std::to_string(byte) + " at " + std::to_string(position);
                }
            }
        }
        EXPECT_EQ(wrong, 0) << form << "; first: " << first_wrong;
    }
}

TEST(ParseColorSpecTest, ReadsBackEveryValueOfEachChannel) {
    for (int v = 0; v < 256; ++v) {
        for (bool upper : {false, true}) {
            ExpectParses(SixDigits(v, 0, 0, upper), v, 0, 0);
            ExpectParses(SixDigits(0, v, 0, upper), 0, v, 0);
            ExpectParses(SixDigits(0, 0, v, upper), 0, 0, v);
            // The three values differ from each other for every v (0 gives 0, 255 and 90), so
            // swapped channels are caught.
            ExpectParses(SixDigits(v, 255 - v, v ^ 0x5a, upper), v, 255 - v, v ^ 0x5a);
        }
        char text[16];
        // The high byte of a 16-bit channel; the low byte must not leak in.
        snprintf(text, sizeof text, "#%02x%02x%02x%02x%02x%02x", v, 255 - v, 255 - v, v, v, v);
        ExpectParses(text, v, 255 - v, v);
        // One digit fills the high four bits only.
        snprintf(text, sizeof text, "#%x%x%x", v >> 4, v & 15, (v >> 4) ^ 15);
        // For v = 167 (hex a7) the text is "#a75", which must read as 160, 112 and 80.
        ExpectParses(text, (v >> 4) * 16, (v & 15) * 16, ((v >> 4) ^ 15) * 16);
    }
}

TEST(ParseColorSpecTest, RejectsHexFormsOfEveryOtherLength) {
    const std::string digits = "0123456789abcdef0123456789";
    for (size_t length = 1; length <= 20; ++length) {
        if (length == 4 || length == 7 || length == 13) continue;
        ExpectRejected(("#" + digits.substr(0, length - 1)).c_str());
    }
    ExpectRejected(("#" + std::string(10000, 'f')).c_str());
}

}  // namespace
