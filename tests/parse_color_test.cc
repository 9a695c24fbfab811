// SPDX-License-Identifier: MIT
// Colour specifications: the "#" forms digit by digit, every channel value
// read back from the six-digit form the writer produces, the lengths that
// fail, and names handed on to the name table.
#include "gtest_xpm.h"

#include <stdio.h>
#include <string.h>

#include <random>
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

std::string SixDigits(int red, int green, int blue, bool upper) {
    // Room for "#", six digits and the terminating NUL, which is enough only while each channel is
    // at most 255.
    char text[8];
    snprintf(text, sizeof text, upper ? "#%02X%02X%02X" : "#%02x%02x%02x", red, green, blue);
    return text;
}

struct ColorCase {
    const char *text;
    int red, green, blue;
};

TEST(ParseColorSpecTest, ReadsEachHexFormAndHandsNamesToTheTable) {
    const ColorCase cases[] = {
        {"#ff8000", 255, 128, 0},
        {"#FF8000", 255, 128, 0},
        {"#0000ff", 0, 0, 255},
        {"#fff", 240, 240, 240},
        {"#f80", 240, 128, 0},
        {"#abc", 160, 176, 192},
        {"#ABC", 160, 176, 192},
        {"#000", 0, 0, 0},
        {"#ffff80800000", 255, 128, 0},
        {"#12345678abcd", 18, 86, 171},
        // Positions 3, 4, 7, 8, 11 and 12 of the four-digit form are never read.
        {"#ffzz80..00!!", 255, 128, 0},
        {"#zzzzzz", 0, 0, 0},
        {"#1g2h3i", 16, 32, 48},
        {"#\xff\x80\x7f", 0, 0, 0},
        {"#-1+2 3", 1, 2, 3},
        {" #00ff00", 255, 0, 0},
        {"Red", 255, 0, 0},
        {"Blue", 0, 0, 255},
        {"light goldenrod", 238, 221, 130},
        {"Transparent", 0, 0, 1},
        {"NoSuchColour", 255, 0, 0},
        {"", 255, 0, 0},
    };
    // The length picks the form: "#f80" gives each digit times 16, and "#12345678abcd" keeps 12,
    // 56 and ab, or 18, 86 and 171. A character that is no hex digit counts as 0, so "-1" reads as
    // 1. Text without a leading "#", even " #00ff00", goes to the name table, where an unknown or
    // empty name still succeeds and gives red.
    for (const ColorCase &c : cases) ExpectParses(c.text, c.red, c.green, c.blue);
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

TEST(ParseColorSpecTest, ReadsBackRandomSixDigitColours) {
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> channel(0, 255);
    for (int i = 0; i < 4096; ++i) {
        // Separate initialisers fix the order of the draws; as arguments of one call their order
        // would be unspecified.
        int red = channel(random), green = channel(random), blue = channel(random);
        ExpectParses(SixDigits(red, green, blue, false), red, green, blue);
    }
}

TEST(ParseColorSpecTest, FailsOnNullAndOnHexFormsOfOtherLengthsLeavingTheRecord) {
    ColorRecord record = Sentinel();
    EXPECT_EQ(ParseColorSpec(nullptr, &record), 0);
    EXPECT_TRUE(IsSentinel(record));

    const std::string digits = "0123456789abcdef0123456789";
    for (size_t length = 1; length <= 20; ++length) {
        // Lengths include the "#", so these are the forms with 3, 6 and 12 digits.
        if (length == 4 || length == 7 || length == 13) continue;
        std::string text = "#" + digits.substr(0, length - 1);
        // Reset each time, so that one stray write is not reported again for later lengths.
        record = Sentinel();
        EXPECT_EQ(ParseColorSpec(text.c_str(), &record), 0) << '"' << text << '"';
        EXPECT_TRUE(IsSentinel(record)) << '"' << text << '"';
    }
    // Trailing blanks and a second "#" count towards the length; nothing is trimmed.
    const char *failing[] = {"#",        "#12345",   "#1234567",  "#123456789",
                             "#ff0000 ", "##ff0000", "#ff0000ff", "#1234567890abc0"};
    for (const char *text : failing) {
        record = Sentinel();
        EXPECT_EQ(ParseColorSpec(text, &record), 0) << '"' << text << '"';
        EXPECT_TRUE(IsSentinel(record)) << '"' << text << '"';
    }
    std::string long_hex = "#" + std::string(10000, 'f');
    EXPECT_EQ(ParseColorSpec(long_hex.c_str(), &record), 0);
    EXPECT_TRUE(IsSentinel(record));
}

TEST(ParseHexColorTest, RejectsWithoutWritingAnyChannel) {
    // "Red", " #fff" and the empty string fail here although ParseColorSpec accepts them, because
    // this function never consults the name table.
    const char *rejected[] = {nullptr, "", "fff", " #fff", "Red", "#ff", "#ff00", "#ff000"};
    for (const char *text : rejected) {
        // Negative and all different, so neither a written channel value nor a swap can pass
        // unnoticed.
        int red = -7, green = -8, blue = -9;
        EXPECT_EQ(ParseHexColor(text, &red, &green, &blue), 0) << (text ? text : "(null)");
        EXPECT_EQ(red, -7);
        EXPECT_EQ(green, -8);
        EXPECT_EQ(blue, -9);
    }
}

TEST(ParseHexColorTest, AcceptsTheThreeLengths) {
    const ColorCase cases[] = {
        {"#9af", 144, 160, 240},
        {"#a1b2c3", 161, 178, 195},
        {"#A1FFB2FFC3FF", 161, 178, 195},
    };
    for (const ColorCase &c : cases) {
        int red = -1, green = -1, blue = -1;
        EXPECT_EQ(ParseHexColor(c.text, &red, &green, &blue), 1) << c.text;
        EXPECT_EQ(red, c.red) << c.text;
        EXPECT_EQ(green, c.green) << c.text;
        EXPECT_EQ(blue, c.blue) << c.text;
    }
}

TEST(HexDigitValueTest, GivesSixteenValuesAndZeroForEveryOtherByte) {
    const char *lower = "0123456789abcdef";
    const char *upper = "0123456789ABCDEF";
    for (int byte = 0; byte < 256; ++byte) {
        int expected = 0;
        for (int d = 0; d < 16; ++d) {
            if (byte == lower[d] || byte == upper[d]) expected = d;
        }
        // Where char is signed, bytes from 128 up arrive as negative values and must still give 0.
        // A result of 0 therefore does not tell the digit "0" from an invalid character.
        EXPECT_EQ(HexDigitValue((char)byte), expected) << "byte " << byte;
    }
}

}  // namespace
