// SPDX-License-Identifier: MIT
// Colour table construction: the code alphabet, characters per pixel, codes,
// colour strings, the assembled XpmImage, and libXpm reading back what it
// wrote from it.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "libxpm.h"
#include "test_files.h"
#include "test_pixels.h"
#include "write/write_conversion.h"

namespace {

// n in base 92, least significant digit first, padded to cpp characters.
std::string ReferenceCode(uint32_t n, unsigned cpp) {
    std::string code;
    for (unsigned j = 0; j < cpp; ++j) {
        code += CodeAlphabet[n % 92];
        n /= 92;
    }
    return code;
}

std::string ReferenceColorString(PackedColor color) {
    char text[16];
    snprintf(text, sizeof(text), "#%02x%02x%02x", color & 0xff, (color >> 8) & 0xff, (color >> 16) & 0xff);
    return text;
}

// A zero-filled table of n entries built from colors with cpp, owned here.
struct BuiltTable {
    BuiltTable(const std::vector<PackedColor> &colors, unsigned cpp) : n((uint32_t)colors.size()) {
        table = (XpmColor *)calloc(n != 0 ? n : 1, sizeof(XpmColor));
        status = BuildColorTable(table, n, colors.data(), cpp);
    }
    ~BuiltTable() { ReleaseColorTable(table, n); }
    BuiltTable(const BuiltTable &) = delete;
    BuiltTable &operator=(const BuiltTable &) = delete;
    uint32_t n;
    XpmColor *table;
    int status;
};

// Every entry: the reference code, the reference colour string, the other
// four strings null. Counts the mismatches instead of reporting each.
void ExpectTableMatchesReference(const BuiltTable &built, const std::vector<PackedColor> &colors,
                                 unsigned cpp) {
    uint32_t wrong_codes = 0;
    uint32_t wrong_strings = 0;
    uint32_t extra_fields = 0;
    for (uint32_t n = 0; n < built.n; ++n) {
        const XpmColor &entry = built.table[n];
        wrong_codes += entry.string == nullptr || ReferenceCode(n, cpp) != entry.string;
        wrong_strings += entry.c_color == nullptr || ReferenceColorString(colors[n]) != entry.c_color;
        extra_fields += entry.symbolic != nullptr || entry.m_color != nullptr || entry.g4_color != nullptr ||
                        entry.g_color != nullptr;
    }
    EXPECT_EQ(wrong_codes, 0u);
    EXPECT_EQ(wrong_strings, 0u);
    EXPECT_EQ(extra_fields, 0u);
}

// The printable ASCII characters but the three a C string cannot hold as
// they are: '"' ends it, '\' starts an escape and '?' can start a trigraph
// ("??/" is a backslash). Their order is the one other XPM writers use
// (peers_test).
TEST(CodeAlphabetTest, HoldsEveryPrintableCharacterACStringTakesAsItIs) {
    ASSERT_EQ(strlen(CodeAlphabet), 92u);
    // Codes are padded with the first character.
    EXPECT_EQ(CodeAlphabet[0], ' ');
    std::set<char> distinct(CodeAlphabet, CodeAlphabet + 92);
    EXPECT_EQ(distinct.size(), 92u);
    for (size_t i = 0; i < 92; ++i) {
        char c = CodeAlphabet[i];
        EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << "position " << i;
        EXPECT_EQ(strchr("\"\\?", c), nullptr) << "position " << i << ": " << c;
    }
}

TEST(CharsPerPixelForTest, ChangesAtEachLimit) {
    const struct {
        uint32_t count;
        unsigned cpp;
    } cases[] = {{0, 1},     {1, 1},     {92, 1},      {93, 2},      {8464, 2},    {8465, 3},
                 {65536, 3}, {65537, 4}, {2097152, 4}, {2097153, 5}, {16777216, 5}};
    for (const auto &c : cases) {
        EXPECT_EQ(CharsPerPixelFor(c.count), c.cpp) << c.count << " colours";
    }
}

struct CodeCase {
    uint32_t ncolors;
    unsigned cpp;
    std::vector<std::pair<uint32_t, std::string>> codes;  // colour number, code
};

class ColorTableCodeTest : public ::testing::TestWithParam<CodeCase> {};

// Colours 0, 1, 2, ... stand in for the collected colours, so each entry's
// colour string is checked along with its code.
TEST_P(ColorTableCodeTest, GivesBase92CodesLeastSignificantDigitFirst) {
    const CodeCase &c = GetParam();
    std::vector<PackedColor> colors(c.ncolors);
    for (uint32_t n = 0; n < c.ncolors; ++n) {
        colors[n] = (n * 0x9e3779u) & 0xffffff;
    }
    BuiltTable built(colors, c.cpp);
    ASSERT_EQ(built.status, XpmSuccess);
    for (const auto &code : c.codes) {
        ASSERT_LT(code.first, c.ncolors);
        EXPECT_STREQ(built.table[code.first].string, code.second.c_str()) << "colour " << code.first;
    }
    ExpectTableMatchesReference(built, colors, c.cpp);
}

const CodeCase kCodeCases[] = {
    {1, 1, {{0, " "}}},
    {92, 1, {{0, " "}, {1, "."}, {2, "X"}, {90, "}"}, {91, "|"}}},
    {94, 2, {{0, "  "}, {1, ". "}, {91, "| "}, {92, " ."}, {93, ".."}}},
    {8464, 2, {{8463, "||"}}},
    {8470, 3, {{8464, "  ."}, {8469, "+ ."}}},
    {65536, 3, {{65535, "eL#"}}},
    {65537, 4, {{65536, "rL# "}}},
    {778689, 4, {{778688, "   ."}}},
    // Five characters, beyond any count a collection reaches in base 92.
    {100, 5, {{0, "     "}, {93, "..   "}}},
};

INSTANTIATE_TEST_SUITE_P(Tables, ColorTableCodeTest, ::testing::ValuesIn(kCodeCases),
                         [](const ::testing::TestParamInfo<CodeCase> &info) {
                             return std::to_string(info.param.ncolors) + "ColoursCpp" +
                                    std::to_string(info.param.cpp);
                         });

TEST(BuildColorTableTest, WritesLowercaseHexRedGreenBlue) {
    const struct {
        unsigned char blue, green, red;
        const char *text;
    } cases[] = {
        {0xab, 0xcd, 0xef, "#efcdab"}, {0x00, 0x80, 0xff, "#ff8000"}, {0x00, 0x00, 0xff, "#ff0000"},
        {0x00, 0x00, 0x00, "#000000"}, {0xff, 0xff, 0xff, "#ffffff"}, {0x0a, 0x0b, 0x0c, "#0c0b0a"},
    };
    std::vector<PackedColor> colors;
    for (const auto &c : cases) {
        colors.push_back(PackColor(c.red, c.green, c.blue));
    }
    // Every value of every channel alone, against the formatted reference.
    for (unsigned v = 0; v < 256; ++v) {
        colors.push_back(PackColor(v, 0, 0));
        colors.push_back(PackColor(0, v, 0));
        colors.push_back(PackColor(0, 0, v));
    }
    BuiltTable built(colors, 2);
    ASSERT_EQ(built.status, XpmSuccess);
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        EXPECT_STREQ(built.table[i].c_color, cases[i].text);
    }
    ExpectTableMatchesReference(built, colors, 2);
}

TEST(BuildColorTableTest, SucceedsOnAnEmptyTable) {
    std::vector<PackedColor> colors;
    BuiltTable built(colors, 1);
    EXPECT_EQ(built.status, XpmSuccess);
}

// What PackColor packs comes back: every value of each channel alone and
// beside the other two, over channels that held other values before.
TEST(FillColorChannelsTest, GivesBackTheChannelsPackColorPacked) {
    struct Channels {
        unsigned red, green, blue;
    };
    std::vector<Channels> expected;
    std::vector<ColorRecord> records;
    for (unsigned v = 0; v < 256; ++v) {
        for (const Channels &c :
             {Channels{v, 0, 0}, Channels{0, v, 0}, Channels{0, 0, v}, Channels{v, 255 - v, v ^ 0x5a}}) {
            expected.push_back(c);
            records.push_back(
                {PackColor(c.red, c.green, c.blue), (uint8_t)~c.red, (uint8_t)~c.green, (uint8_t)~c.blue});
        }
    }
    FillColorChannels(records.data(), (uint32_t)records.size());
    uint32_t wrong = 0;
    for (size_t k = 0; k < records.size(); ++k) {
        wrong += records[k].red != expected[k].red || records[k].green != expected[k].green ||
                 records[k].blue != expected[k].blue;
    }
    EXPECT_EQ(wrong, 0u);
}

// Releases an XpmImage the way the write path does.
struct OwnedImage {
    OwnedImage() { memset(&image, 0, sizeof(image)); }
    ~OwnedImage() { XpmFreeXpmImage(&image); }
    OwnedImage(const OwnedImage &) = delete;
    OwnedImage &operator=(const OwnedImage &) = delete;
    XpmImage image;
};

TEST(BuildXpmImageFromPixelsTest, AssemblesTheWorkedThreeByTwoImage) {
    const unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x01, 0x02, 0x03,
                                   0x00, 0x00, 0x00, 0x04, 0x05, 0x06, 0xab, 0xcd, 0xef};
    OwnedImage owned;
    XpmImage &image = owned.image;
    ASSERT_EQ(BuildXpmImageFromPixels(3, 2, bytes, &image), XpmSuccess);
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(image.cpp, 1u);
    ASSERT_EQ(image.ncolors, 4u);
    const char *codes[] = {" ", ".", "X", "o"};
    const char *strings[] = {"#030201", "#060504", "#000000", "#efcdab"};
    for (unsigned n = 0; n < 4; ++n) {
        EXPECT_STREQ(image.colorTable[n].string, codes[n]);
        EXPECT_STREQ(image.colorTable[n].c_color, strings[n]);
        EXPECT_EQ(image.colorTable[n].symbolic, nullptr);
        EXPECT_EQ(image.colorTable[n].m_color, nullptr);
        EXPECT_EQ(image.colorTable[n].g4_color, nullptr);
        EXPECT_EQ(image.colorTable[n].g_color, nullptr);
    }
    const unsigned expected[] = {0, 1, 0, 2, 1, 3};
    for (unsigned k = 0; k < 6; ++k) {
        EXPECT_EQ(image.data[k], expected[k]) << "pixel " << k;
    }
}

TEST(BuildXpmImageFromPixelsTest, WhiteFirstThenBlack) {
    std::vector<PackedColor> pixels = {0xffffff, 0x000000, 0x000000, 0xffffff};
    std::vector<unsigned char> bytes = PixelsFromColors(pixels);
    OwnedImage owned;
    XpmImage &image = owned.image;
    ASSERT_EQ(BuildXpmImageFromPixels(2, 2, bytes.data(), &image), XpmSuccess);
    ASSERT_EQ(image.ncolors, 2u);
    EXPECT_EQ(image.cpp, 1u);
    EXPECT_STREQ(image.colorTable[0].string, " ");
    EXPECT_STREQ(image.colorTable[0].c_color, "#ffffff");
    EXPECT_STREQ(image.colorTable[1].string, ".");
    EXPECT_STREQ(image.colorTable[1].c_color, "#000000");
    EXPECT_EQ(image.data[0], 0u);
    EXPECT_EQ(image.data[1], 1u);
    EXPECT_EQ(image.data[2], 1u);
    EXPECT_EQ(image.data[3], 0u);
}

TEST(BuildXpmImageFromPixelsTest, EmptyImagesGiveAnEmptyTable) {
    const struct {
        uint32_t width;
        uint32_t height;
    } cases[] = {{0, 0}, {0, 9}, {9, 0}};
    for (const auto &c : cases) {
        OwnedImage owned;
        XpmImage &image = owned.image;
        ASSERT_EQ(BuildXpmImageFromPixels(c.width, c.height, nullptr, &image), XpmSuccess);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.ncolors, 0u);
        EXPECT_EQ(image.cpp, 1u);
    }
}

TEST(BuildXpmImageFromPixelsTest, LeavesResultUntouchedOnFailure) {
    unsigned char pixel[3] = {1, 2, 3};
    XpmImage image;
    memset(&image, 0x5a, sizeof(image));
    XpmImage before = image;
    EXPECT_EQ(BuildXpmImageFromPixels(65536, 65536, pixel, &image), XpmNoMemory);
    EXPECT_EQ(memcmp(&image, &before, sizeof(image)), 0);
}

class CharsPerPixelOfImageTest : public ::testing::TestWithParam<std::pair<uint32_t, unsigned>> {};

// A one-row image with the given number of colours, the last colour repeated.
TEST_P(CharsPerPixelOfImageTest, UsesTheRuleForTheCollectedCount) {
    const uint32_t ncolors = GetParam().first;
    std::vector<PackedColor> pixels;
    for (uint32_t n = 0; n < ncolors; ++n) {
        pixels.push_back((n * 0x2545f1u) & 0xffffff);
    }
    pixels.push_back(pixels.back());
    std::vector<unsigned char> bytes = PixelsFromColors(pixels);
    OwnedImage owned;
    XpmImage &image = owned.image;
    ASSERT_EQ(BuildXpmImageFromPixels((uint32_t)pixels.size(), 1, bytes.data(), &image), XpmSuccess);
    ASSERT_EQ(image.ncolors, ncolors);
    EXPECT_EQ(image.cpp, GetParam().second);
    EXPECT_EQ(strlen(image.colorTable[ncolors - 1].string), GetParam().second);
    EXPECT_EQ(image.data[ncolors], ncolors - 1);
}

INSTANTIATE_TEST_SUITE_P(Limits, CharsPerPixelOfImageTest,
                         ::testing::Values(std::make_pair(92u, 1u), std::make_pair(93u, 2u),
                                           std::make_pair(8464u, 2u), std::make_pair(8465u, 3u),
                                           std::make_pair(65536u, 3u), std::make_pair(65537u, 4u)));

struct RoundTripCase {
    const char *name;
    uint32_t palette;
    unsigned cpp;
};

class LibXpmRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

// libXpm writes the image built here and reads it back: the same codes,
// colour strings and per-pixel positions come out.
TEST_P(LibXpmRoundTripTest, LibXpmReadsBackWhatItWroteFromTheImage) {
    const RoundTripCase &c = GetParam();
    const uint32_t width = 300;
    const uint32_t height = 300;
    std::mt19937 random(c.palette);
    std::vector<PackedColor> palette(c.palette);
    for (uint32_t n = 0; n < c.palette; ++n) {
        palette[n] = (n * 0x2545f1u + 0x123) & 0xffffff;
    }
    // Every palette colour once, in order, then runs of random ones.
    std::vector<PackedColor> pixels(palette);
    while (pixels.size() < width * height) {
        PackedColor color = palette[random() % c.palette];
        for (uint32_t i = 1 + random() % 8; i > 0 && pixels.size() < width * height; --i) {
            pixels.push_back(color);
        }
    }
    std::vector<unsigned char> bytes = PixelsFromColors(pixels);

    OwnedImage built;
    ASSERT_EQ(BuildXpmImageFromPixels(width, height, bytes.data(), &built.image), XpmSuccess);
    ASSERT_EQ(built.image.ncolors, c.palette);
    ASSERT_EQ(built.image.cpp, c.cpp);

    TempDir dir;
    std::string path = dir.Path("image.xpm");
    ASSERT_EQ(XpmWriteFileFromXpmImage(path.c_str(), &built.image, nullptr), XpmSuccess);
    OwnedImage read;
    ASSERT_EQ(XpmReadFileToXpmImage(path.c_str(), &read.image, nullptr), XpmSuccess);
    ASSERT_EQ(read.image.width, width);
    ASSERT_EQ(read.image.height, height);
    ASSERT_EQ(read.image.cpp, c.cpp);
    ASSERT_EQ(read.image.ncolors, c.palette);
    uint32_t wrong_entries = 0;
    for (uint32_t n = 0; n < c.palette; ++n) {
        const XpmColor &entry = read.image.colorTable[n];
        wrong_entries += entry.string == nullptr || entry.c_color == nullptr ||
                         ReferenceCode(n, c.cpp) != entry.string ||
                         ReferenceColorString(palette[n]) != entry.c_color;
    }
    EXPECT_EQ(wrong_entries, 0u);
    uint32_t wrong_pixels = 0;
    for (uint32_t k = 0; k < width * height; ++k) {
        wrong_pixels += palette[read.image.data[k]] != pixels[k];
    }
    EXPECT_EQ(wrong_pixels, 0u);
}

const RoundTripCase kRoundTripCases[] = {
    {"OneCharacter", 60, 1},
    {"TwoCharacters", 3000, 2},
    {"ThreeCharacters", 30000, 3},
    {"FourCharacters", 70000, 4},
};

INSTANTIATE_TEST_SUITE_P(Images, LibXpmRoundTripTest, ::testing::ValuesIn(kRoundTripCases),
                         [](const ::testing::TestParamInfo<RoundTripCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
