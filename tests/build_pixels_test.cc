// SPDX-License-Identifier: MIT
// From XpmImage to blue, green, red bytes: the order in which colour keys
// are tried, "None", the statuses and when the buffer is written, on images
// built here and on images the installed libXpm parsed from files.
#include "gtest_xpm.h"

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "read/read_conversion.h"
#include "test_files.h"

namespace {

// Filler for output buffers before a call. It proves that a byte was left alone only where nothing
// may be written, since a pixel byte could also be 0xA5.
const unsigned char kSentinel = 0xA5;
const size_t kGuardBytes = 16;

// Channels are 0 to 255 and are narrowed to bytes in ExpectedBytes. They are int so that kUnused
// can hold -1, which no real channel has.
struct Rgb {
    int red, green, blue;
};

// The four colour keys of one entry, and the symbolic name that must not count.
struct Entry {
    // A null pointer means the entry lacks that key. The cases fill these by position, so the
    // order matters: {"#12345", 0, 0, "#0000ff", 0} has a c key and an m key and nothing else.
    const char *c, *g, *g4, *m;
    const char *symbolic;
};

// data holds one index into entries for each pixel, row by row, so it needs width * height
// elements. Filled by position like Entry, so a new field belongs at the end or every case must
// change.
struct ImageCase {
    const char *label;
    unsigned width, height;
    std::vector<Entry> entries;
    std::vector<unsigned> data;
    int status;
    // The colour of each entry; read only when the status is not negative.
    std::vector<Rgb> colors;
};

// XpmColor has plain char pointers, so const is cast away. The strings are mostly literals, and
// writing through the result would be undefined behaviour.
char *Text(const char *s) {
    return const_cast<char *>(s);
}

// An XpmImage over the case's entries and indices, owned by the case.
struct Fixture {
    // The image points into this object's own vectors. They must not grow once the pointers are
    // taken, and a copied Fixture would have an image that still points into the original.
    explicit Fixture(const ImageCase &c) : data(c.data) {
        for (size_t i = 0; i < c.entries.size(); ++i) {
            // The codes repeat after 26 entries: entry 26 is "a" again. That does no harm here
            // because pixels refer to entries by index, not by code.
            codes.push_back(std::string(1, (char)('a' + i % 26)));
        }
        // This needs its own loop. A growing vector moves its strings, and a short string may keep
        // its characters inside the string object, so a c_str() taken while codes was still being
        // filled could dangle.
        for (size_t i = 0; i < c.entries.size(); ++i) {
            XpmColor color;
            color.string = Text(codes[i].c_str());
            color.symbolic = Text(c.entries[i].symbolic);
            color.m_color = Text(c.entries[i].m);
            color.g4_color = Text(c.entries[i].g4);
            color.g_color = Text(c.entries[i].g);
            color.c_color = Text(c.entries[i].c);
            table.push_back(color);
        }
        image.width = c.width;
        image.height = c.height;
        image.cpp = 1;
        image.ncolors = (unsigned)table.size();
        // data() of an empty vector need not be null, so null is set explicitly. The empty cases
        // thereby check that neither the table nor the indices are touched when there are none.
        image.colorTable = table.empty() ? nullptr : table.data();
        image.data = data.empty() ? nullptr : data.data();
    }
    std::vector<std::string> codes;
    std::vector<XpmColor> table;
    std::vector<unsigned> data;
    XpmImage image;
};

std::vector<unsigned char> ExpectedBytes(const ImageCase &c) {
    std::vector<unsigned char> bytes;
    // Each index used must have an entry in colors. Cases that fail leave colors empty, so this
    // may be called only when the status is not negative.
    for (unsigned index : c.data) {
        const Rgb &rgb = c.colors[index];
        bytes.push_back((unsigned char)rgb.blue);
        bytes.push_back((unsigned char)rgb.green);
        bytes.push_back((unsigned char)rgb.red);
    }
    return bytes;
}

// With from = 0 the whole buffer must be untouched; with from set to the image size only the guard
// bytes are checked.
bool AllSentinel(const std::vector<unsigned char> &bytes, size_t from) {
    for (size_t i = from; i < bytes.size(); ++i) {
        if (bytes[i] != kSentinel) return false;
    }
    return true;
}

// Runs BuildPixelsFromXpmImage into a sentinel-filled buffer with guard
// bytes behind it, then checks status, bytes, guard and the image itself.
void ExpectBuild(const XpmImage &image, int status, const std::vector<unsigned char> &expected) {
    // The cast comes first so that the product is computed in size_t rather than in unsigned.
    const size_t size = (size_t)image.width * image.height * 3;
    // A shallow copy: it records the dimensions and the pointers, while the colour entries are
    // copied separately below.
    XpmImage before = image;
    std::vector<XpmColor> table_before(image.colorTable, image.colorTable + image.ncolors);

    std::vector<unsigned char> buffer(size + kGuardBytes, kSentinel);
    ASSERT_EQ(BuildPixelsFromXpmImage(&image, buffer.data()), status);
    // XpmColorError is positive, a warning that still delivers every pixel; XpmColorFailed is
    // negative and must leave the buffer as it was.
    if (status >= 0) {
        ASSERT_EQ(expected.size(), size);
        EXPECT_EQ(std::vector<unsigned char>(buffer.begin(), buffer.begin() + size), expected);
        EXPECT_TRUE(AllSentinel(buffer, size)) << "written past the image";
    } else {
        EXPECT_TRUE(AllSentinel(buffer, 0)) << "buffer written on failure";
    }
    // Without a buffer the call must report the same status, so the status depends on the colours
    // and not on the writing.
    EXPECT_EQ(BuildPixelsFromXpmImage(&image, nullptr), status);

    // Comparing bytes here catches a changed dimension or a replaced pointer. The loop below does
    // the same for the string pointers of each entry.
    EXPECT_EQ(memcmp(&before, &image, sizeof image), 0);
    for (unsigned i = 0; i < image.ncolors; ++i) {
        EXPECT_EQ(memcmp(&table_before[i], &image.colorTable[i], sizeof(XpmColor)), 0);
    }
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ImageCase. Without it a failure message would dump the raw bytes of the struct.
void PrintTo(const ImageCase &c, std::ostream *os) {
    *os << c.label;
}

class BuildPixelsTest : public ::testing::TestWithParam<ImageCase> {};

TEST_P(BuildPixelsTest, ResolvesEveryEntryThenWritesAllPixelsOrNone) {
    const ImageCase &c = GetParam();
    Fixture fixture(c);
    std::vector<unsigned char> expected;
    if (c.status >= 0) expected = ExpectedBytes(c);
    ExpectBuild(fixture.image, c.status, expected);
}

const Rgb kRed = {255, 0, 0};
const Rgb kGreen = {0, 255, 0};
const Rgb kBlue = {0, 0, 255};
const Rgb kBlack = {0, 0, 0};
const Rgb kWhite = {255, 255, 255};
// Stands in for a colour that the test never reads, because its expected bytes are written out
// literally.
const Rgb kUnused = {-1, -1, -1};

// "#12345" has five digits and "#1234" three: both fail to parse.
const ImageCase kImageCases[] = {
    {"EmptyTable", 0, 0, {}, {}, XpmSuccess, {}},
    {"ZeroWidthWithEntries", 0, 3, {{"#ff0000", 0, 0, 0, 0}}, {}, XpmSuccess, {kRed}},
    {"ZeroHeightStillWarns", 4, 0, {{"#12345", 0, 0, "#0000ff", 0}}, {}, XpmColorError, {kBlue}},
    {"ZeroWidthStillFails", 0, 2, {{"#ff0000", 0, 0, 0, 0}, {"#12345", 0, 0, 0, 0}}, {}, XpmColorFailed, {}},
    {"OrangeHex", 2, 2, {{"#FF8000", 0, 0, 0, 0}}, {0, 0, 0, 0}, XpmSuccess, {{255, 128, 0}}},
    {"NoneInAnyCaseIsBlack",
     3,
     2,
     {{"None", 0, 0, 0, 0},
      {"NONE", 0, 0, 0, 0},
      {"none", 0, 0, 0, 0},
      {"nOnE", 0, 0, 0, 0},
      {"#000000", 0, 0, 0, 0},
      {"white", 0, 0, 0, 0}},
     {0, 1, 2, 3, 4, 5},
     XpmSuccess,
     {kBlack, kBlack, kBlack, kBlack, kBlack, kWhite}},
    {"OnlyTheWholeWordNoneIsTransparent",
     4,
     1,
     {{"Transparent", 0, 0, 0, 0},
      {"None white", 0, 0, 0, 0},
      {" None", 0, 0, 0, 0},
      {"Nonewhite", 0, 0, 0, 0}},
     {0, 1, 2, 3},
     XpmSuccess,
     {{0, 0, 1}, kRed, kRed, kRed}},
    {"ColourKeyHidesMonochromeNone", 1, 1, {{"#FF0000", 0, 0, "None", 0}}, {0}, XpmSuccess, {kRed}},
    {"UnknownNameIsRedWithoutWarning", 1, 1, {{"NoSuchColour", 0, 0, "#0000ff", 0}}, {0}, XpmSuccess, {kRed}},
    {"FailedColourFallsBackToMonochrome",
     3,
     2,
     {{"#00ff00", 0, 0, 0, 0}, {"#12345", 0, 0, "#0000FF", 0}, {"white", 0, 0, 0, 0}},
     {0, 1, 2, 1, 1, 0},
     XpmColorError,
     {kGreen, kBlue, kWhite}},
    {"FailedColourWithoutOtherKeys",
     2,
     1,
     {{"#00ff00", 0, 0, 0, 0}, {"#12345", 0, 0, 0, 0}},
     {0, 1},
     XpmColorFailed,
     {}},
    {"SymbolicNameOnly",
     2,
     1,
     {{"#00ff00", 0, 0, 0, 0}, {0, 0, 0, 0, "background"}},
     {0, 1},
     XpmColorFailed,
     {}},
    {"EveryPresentKeyFails", 1, 1, {{"#12345", "#1234", "#1", "#12345678", 0}}, {0}, XpmColorFailed, {}},
    {"FourLevelGreyBeforeMonochrome", 1, 1, {{0, 0, "#00ff00", "#0000ff", 0}}, {0}, XpmSuccess, {kGreen}},
    {"MonochromeAfterFailedFourLevelGrey",
     1,
     1,
     {{0, 0, "#1234", "#0000ff", 0}},
     {0},
     XpmColorError,
     {kBlue}},
    {"GreyBeforeFourLevelGrey",
     1,
     1,
     {{0, "#808080", "#ffffff", "#000000", 0}},
     {0},
     XpmSuccess,
     {{128, 128, 128}}},
    {"GreyAfterFailedColour",
     1,
     1,
     {{"#1234", "gray50", "#ffffff", "#000000", 0}},
     {0},
     XpmColorError,
     {{127, 127, 127}}},
    {"WarningThenEntryWithoutKeys",
     2,
     1,
     {{"#12345", "#00ff00", 0, 0, 0}, {0, 0, 0, 0, 0}},
     {0, 1},
     XpmColorFailed,
     {}},
    {"LastEntryUnresolved",
     2,
     2,
     {{"red", 0, 0, 0, 0}, {"blue", 0, 0, 0, 0}, {"#12", 0, 0, 0, 0}},
     {0, 1, 1, 0},
     XpmColorFailed,
     {}},
    {"RowsTopToBottomLeftToRight",
     3,
     2,
     {{"red", 0, 0, 0, 0}, {"Alice Blue", 0, 0, 0, 0}, {"GREY50", 0, 0, 0, 0}},
     {0, 1, 2, 2, 1, 0},
     XpmSuccess,
     {kRed, {240, 248, 255}, {127, 127, 127}}},
    {"OneDigitAndFourDigitForms",
     2,
     1,
     {{"#f80", 0, 0, 0, 0}, {"#12345678abcd", 0, 0, 0, 0}},
     {1, 0},
     XpmSuccess,
     {{240, 128, 0}, {18, 86, 171}}},
};

INSTANTIATE_TEST_SUITE_P(Images, BuildPixelsTest, ::testing::ValuesIn(kImageCases),
                         [](const ::testing::TestParamInfo<ImageCase> &info) {
                             // The label becomes part of the test name, so each must be unique and
                             // consist of letters, digits or underscores.
                             return std::string(info.param.label);
                         });

// The expected bytes are literals and do not come from ExpectedBytes, so a channel order that was
// wrong in both the helper and the conversion would still show up here.
TEST(BuildPixelsTest, WritesBlueGreenRedBytes) {
    ImageCase c = {"", 1, 1, {{"#FF8000", 0, 0, 0, 0}}, {0}, XpmSuccess, {kUnused}};
    Fixture fixture(c);
    ExpectBuild(fixture.image, XpmSuccess, {0x00, 0x80, 0xFF});
}

// The expansion packs sixteen pixels a round into whole words, prefetches
// 1,024 pixels ahead while that many are left, and writes the last count % 16
// pixels apart: counts 1 to 40 cover every remainder of the rounds, 1,020 to
// 1,044 and 4,099 the rounds with and without prefetching on both sides of
// where it stops. Each count is written at every offset from an 8-byte
// boundary; the bytes before the first pixel and after the last must keep
// their sentinel.
TEST(EmitPixelsTest, WritesExactlyThreeBytesPerPixelForEveryCountAndOffset) {
    // All nine colour bytes differ from each other and from the sentinel, so a byte that is
    // shifted, swapped or missing cannot pass for the right one.
    const PackedColor colors[3] = {0x00123456, 0x00abcdef, 0x00ff0080};
    PixelWord words[3];
    for (int i = 0; i < 3; ++i) words[i] = PixelWordOf(colors[i]);
    std::vector<unsigned> counts = {4099};
    for (unsigned count = 1; count <= 40; ++count) counts.push_back(count);
    for (unsigned count = 1020; count <= 1044; ++count) counts.push_back(count);
    for (unsigned count : counts) {
        std::vector<unsigned> data(count);
        std::vector<unsigned char> pixels(count * 3);
        for (unsigned k = 0; k < count; ++k) {
            // As 7 % 3 is 1, the index steps through 0, 1, 2 in turn and neighbouring pixels
            // always differ. The count moves the start: 4 pixels use 1, 2, 0, 1.
            data[k] = (k * 7 + count) % 3;
            PackedColor c = colors[data[k]];
            // The first byte in memory is bits 16 to 23 of the packed colour: 0x00123456 becomes
            // 12 34 56.
            pixels[3 * k] = (unsigned char)(c >> 16);
            pixels[3 * k + 1] = (unsigned char)(c >> 8);
            pixels[3 * k + 2] = (unsigned char)c;
        }
        for (size_t offset = 0; offset < 8; ++offset) {
            // start is at most 16 + 7 + 7 = 30 and the buffer has 40 bytes beyond the pixels, so
            // at least 16 sentinels lie in front and 10 behind.
            std::vector<unsigned char> buffer(pixels.size() + 2 * kGuardBytes + 8, kSentinel);
            // Rounds the address after the front guard up to a multiple of 8, then adds the
            // offset. If the address leaves remainder 3, 5 is added; the outer % 8 turns 8 into 0
            // when it is already aligned.
            size_t start = kGuardBytes + (8 - (uintptr_t)(buffer.data() + kGuardBytes) % 8) % 8 + offset;
            std::vector<unsigned char> expected(buffer.size(), kSentinel);
            std::copy(pixels.begin(), pixels.end(), expected.begin() + start);
            EmitPixels(count, 1, data.data(), words, buffer.data() + start);
            EXPECT_EQ(buffer, expected) << count << " pixels at offset " << offset;
        }
    }
}

// Many colours and a larger image, against bytes computed here.
TEST(BuildPixelsTest, MatchesReferenceOnARandomImage) {
    // The standard fixes the output of mt19937 for a given seed, so every run and platform tests
    // the same image.
    std::mt19937 random(7);
    const unsigned ncolors = 300, width = 37, height = 23;
    std::vector<std::string> strings;
    ImageCase c = {"", width, height, {}, {}, XpmSuccess, {}};
    for (unsigned i = 0; i < ncolors; ++i) {
        // Braced initialisers are evaluated left to right, so the three draws always land in the
        // same channels. Function arguments would give no such guarantee.
        Rgb rgb = {(int)(random() & 255), (int)(random() & 255), (int)(random() & 255)};
        // Exactly enough for "#", six hex digits and the terminating null.
        char text[8];
        snprintf(text, sizeof text, "#%02x%02x%02x", rgb.red, rgb.green, rgb.blue);
        strings.push_back(text);
        c.colors.push_back(rgb);
    }
    // Runs after strings is complete, since the entries keep pointers into its elements and growth
    // would invalidate them.
    for (unsigned i = 0; i < ncolors; ++i) c.entries.push_back({strings[i].c_str(), 0, 0, 0, 0});
    for (unsigned k = 0; k < width * height; ++k) c.data.push_back((unsigned)(random() % ncolors));
    // Makes sure that the first and the last table entry, 0 and 299, are both used whatever the
    // generator drew.
    c.data[0] = 0;
    c.data[1] = ncolors - 1;
    Fixture fixture(c);
    ExpectBuild(fixture.image, XpmSuccess, ExpectedBytes(c));
}

// Its top byte is not zero, unlike that of every resolved colour expected here, so it cannot be
// mistaken for a result.
const PackedColor kUntouched = 0xDEADBEEFu;

// An entry after the unresolved one is not examined, and the unresolved one
// gets nothing.
TEST(ResolveColorsTest, StopsAtTheFirstUnresolvedEntry) {
    ImageCase c = {"", 0,
                   0,  {{"#12345", "#0000ff", 0, 0, 0}, {"#1234", 0, 0, 0, 0}, {"red", 0, 0, 0, 0}},
                   {}, XpmColorFailed,
                   {}};
    // Only the table is used. Entry 0 resolves through its g key after "#12345" fails, entry 1 has
    // no other key to try, and entry 2 would resolve if it were reached.
    Fixture fixture(c);
    PackedColor resolved[3] = {kUntouched, kUntouched, kUntouched};
    EXPECT_EQ(ResolveColors(fixture.table.data(), 3, resolved), XpmColorFailed);
    // Blue occupies bits 16 to 23, so "#0000ff" is 0x00FF0000. Colours resolved before the failure
    // stay in the array.
    EXPECT_EQ(resolved[0], 0x00FF0000u);
    EXPECT_EQ(resolved[1], kUntouched);
    EXPECT_EQ(resolved[2], kUntouched);
}

TEST(ResolveColorsTest, EmptyTableSucceeds) {
    PackedColor resolved = kUntouched;
    // With a count of 0 a null table is allowed, and the output must not be written.
    EXPECT_EQ(ResolveColors(nullptr, 0, &resolved), XpmSuccess);
    EXPECT_EQ(resolved, kUntouched);
}

// ok is the exact return value expected, 1 or 0. For a failure, color is kUntouched, which shows
// that nothing was stored.
struct StringCase {
    const char *text;
    int ok;
    PackedColor color;
};

// Of these strings only those starting with "#" and having 0, 5 or 9 digits fail. Other text
// succeeds: a name that is not known, such as "None " with its trailing space, becomes red,
// 0x000000FF.
TEST(ResolveColorStringTest, NoneIsBlackAndFailuresStoreNothing) {
    const StringCase cases[] = {
        {"None", 1, 0},
        {"NoNe", 1, 0},
        {"#000000", 1, 0},
        {"#ff8000", 1, 0x000080FFu},
        {"Transparent", 1, 0x00010000u},
        {"None ", 1, 0x000000FFu},
        {"Nonesuch", 1, 0x000000FFu},
        {"", 1, 0x000000FFu},
        {"#12345", 0, kUntouched},
        {"#", 0, kUntouched},
        {"#123456789", 0, kUntouched},
    };
    for (const StringCase &c : cases) {
        // Reset for each string, so that a result from the previous one cannot hide a missing or
        // unwanted store.
        PackedColor color = kUntouched;
        EXPECT_EQ(ResolveColorString(c.text, &color), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(color, c.color) << '"' << c.text << '"';
    }
}

struct FileCase {
    const char *label;
    const char *xpm;
    int status;
    // Blue, green, red for every pixel; empty when nothing may be written.
    std::vector<unsigned char> bytes;
};

void PrintTo(const FileCase &c, std::ostream *os) {
    *os << c.label;
}

class LibXpmImageTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(LibXpmImageTest, ConvertsWhatLibXpmParsed) {
    const FileCase &c = GetParam();
    TempDir dir;
    std::string path = dir.Path("image.xpm");
    WriteFileBytes(path, c.xpm);
    XpmImage image;
    memset(&image, 0, sizeof image);
    // Parsing succeeds even where a colour is malformed or missing, because libXpm keeps the
    // colour keys as text. Such errors appear only in the conversion below.
    ASSERT_EQ(XpmReadFileToXpmImage(path.c_str(), &image, nullptr), XpmSuccess);
    // A fatal assertion inside ExpectBuild returns from that function only, so the image is still
    // freed afterwards.
    ExpectBuild(image, c.status, c.bytes);
    XpmFreeXpmImage(&image);
}

// The first string of each image gives width, height, colours and characters per pixel: with "2 2
// 2 2" the row "aabb" is two pixels, black and blue. "#fff" yields 240, not 255, because a single
// digit fills only the upper half of its byte.
const FileCase kFileCases[] = {
    {"NamedHexAndNone",
     "/* XPM */\n"
     "static char *image[] = {\n"
     "\"4 2 6 1\",\n"
     "\"a c red\",\n"
     "\"b c Alice Blue\",\n"
     "\"c c #FF8000\",\n"
     "\"d c None\",\n"
     "\"e c grey50 m white\",\n"
     "\"f c #fff\",\n"
     "\"abcd\",\n"
     "\"efda\"\n"
     "};\n",
     XpmSuccess,
     {0, 0, 255, 255, 248, 240, 0, 128, 255, 0, 0, 0, 127, 127, 127, 240, 240, 240, 0, 0, 0, 0, 0, 255}},
    {"MonochromeFallback",
     "/* XPM */\n"
     "static char *image[] = {\n"
     "\"2 2 2 2\",\n"
     "\"aa c NONE\",\n"
     "\"bb c #12345 m #0000ff\",\n"
     "\"aabb\",\n"
     "\"bbbb\"\n"
     "};\n",
     XpmColorError,
     {0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0}},
    {"SymbolicOnlyEntry",
     "/* XPM */\n"
     "static char *image[] = {\n"
     "\"2 1 2 1\",\n"
     "\"a c black\",\n"
     "\"b s background\",\n"
     "\"ab\"\n"
     "};\n",
     XpmColorFailed,
     {}},
};

INSTANTIATE_TEST_SUITE_P(Files, LibXpmImageTest, ::testing::ValuesIn(kFileCases),
                         [](const ::testing::TestParamInfo<FileCase> &info) {
                             return std::string(info.param.label);
                         });

// The full read writes width * height * 3 bytes and does not check that
// this fits in size_t: libXpm refuses an image of UINT_MAX / 4 pixels or
// more before it reads a pixel. So with a 32-bit size_t (the 32-bit Windows
// DLL) every image libXpm parses has a buffer size below 2^32; the smallest
// pixel count whose buffer does not fit, 1,431,655,766, is among the refused.
TEST(LibXpmSizeLimitTest, RefusesEveryImageWhoseBufferExceeds32Bits) {
    const unsigned refused_from = UINT_MAX / 4;
    // The largest accepted count is 1,073,741,822 pixels, or 3,221,225,466 bytes. The cast keeps
    // the product from wrapping in 32 bits, which would make the check meaningless.
    static_assert((uint64_t)(UINT_MAX / 4 - 1) * 3 <= UINT32_MAX, "the largest image libXpm parses");
    // The sizes include exact limits and products that wrap: 32768 x 32768 is one pixel above
    // refused_from, and 65536 x 65536 is 0 in 32 bits, so a check on the wrapped product would let
    // it through.
    const struct {
        unsigned width, height;
    } cases[] = {
        {refused_from, 1}, {1, refused_from}, {32768, 32768}, {1431655766, 1},      {1, 1431655766},
        {65536, 21846},    {65536, 65536},    {UINT_MAX, 2},  {UINT_MAX, UINT_MAX},
    };
    TempDir dir;
    std::string path = dir.Path("large.xpm");
    for (const auto &c : cases) {
        // The file has only two short rows, far fewer pixels than its header claims, so the
        // refusal has to come from the header's dimensions.
        WriteFileBytes(path, "/* XPM */\nstatic char *x[] = {\n\"" + std::to_string(c.width) + " " +
                                 std::to_string(c.height) + " 1 1\",\n\"a c #ff0000\",\n\"aa\",\n\"aa\"};\n");
        XpmImage image;
        // Zeroed so that the XpmFreeXpmImage below finds null pointers and not stack contents if
        // the refused read leaves the struct alone.
        memset(&image, 0, sizeof image);
        EXPECT_EQ(XpmReadFileToXpmImage(path.c_str(), &image, nullptr), XpmNoMemory)
            << c.width << " x " << c.height;
        XpmFreeXpmImage(&image);
    }
}

}  // namespace
