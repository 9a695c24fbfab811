// SPDX-License-Identifier: MIT
// The colour name table and its lookup: the table's order and contents
// against a transcription of the published names and grays, and the folding
// of letter case, spaces and "grey".
#include "gtest_xpm.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "read/read_conversion.h"
#include "test_files.h"

namespace {

// Checks the stored colour names and the lookup over them against values kept separately here.
// ExpectedTable joins the named colours and the gray grid into one ordered list, and the table
// tests walk ColorNameTable beside it, while the lookup tests send many spellings through LookUp
// and compare packed values. Two tests also parse the installed X11 database and are skipped where
// it is absent; one of them holds the list in docs/reading.md to the differences computed from
// both sources. The last test pins the ordering function under which the table must ascend.
struct NamedColor {
    const char *name;
    int red, green, blue;
};

// The 133 named colours, in stored order and capitalised as stored.
const NamedColor kNamedColors[] = {
    {"AliceBlue", 240, 248, 255},
    {"AntiqueWhite", 250, 235, 215},
    {"Aquamarine", 50, 191, 193},
    {"Azure", 240, 255, 255},
    {"Beige", 245, 245, 220},
    {"Bisque", 255, 228, 196},
    {"Black", 0, 0, 0},
    {"BlanchedAlmond", 255, 235, 205},
    {"Blue", 0, 0, 255},
    {"BlueViolet", 138, 43, 226},
    {"Brown", 165, 42, 42},
    {"burlywood", 222, 184, 135},
    {"CadetBlue", 95, 146, 158},
    {"chartreuse", 127, 255, 0},
    {"chocolate", 210, 105, 30},
    {"Coral", 255, 114, 86},
    {"CornflowerBlue", 34, 34, 152},
    {"cornsilk", 255, 248, 220},
    {"Cyan", 0, 255, 255},
    {"DarkGoldenrod", 184, 134, 11},
    {"DarkGreen", 0, 86, 45},
    {"DarkKhaki", 189, 183, 107},
    {"DarkOliveGreen", 85, 86, 47},
    {"DarkOrange", 255, 140, 0},
    {"DarkOrchid", 139, 32, 139},
    {"DarkSalmon", 233, 150, 122},
    {"DarkSeaGreen", 143, 188, 143},
    {"DarkSlateBlue", 56, 75, 102},
    {"DarkSlateGray", 47, 79, 79},
    {"DarkTurquoise", 0, 166, 166},
    {"DarkViolet", 148, 0, 211},
    {"DeepPink", 255, 20, 147},
    {"DeepSkyBlue", 0, 191, 255},
    {"DimGray", 84, 84, 84},
    {"DodgerBlue", 30, 144, 255},
    {"Firebrick", 142, 35, 35},
    {"FloralWhite", 255, 250, 240},
    {"ForestGreen", 80, 159, 105},
    {"gainsboro", 220, 220, 220},
    {"GhostWhite", 248, 248, 255},
    {"Gold", 218, 170, 0},
    {"Goldenrod", 239, 223, 132},
    {"Gray", 126, 126, 126},
    {"Green", 0, 255, 0},
    {"GreenYellow", 173, 255, 47},
    {"honeydew", 240, 255, 240},
    {"HotPink", 255, 105, 180},
    {"IndianRed", 107, 57, 57},
    {"ivory", 255, 255, 240},
    {"Khaki", 179, 179, 126},
    {"lavender", 230, 230, 250},
    {"LavenderBlush", 255, 240, 245},
    {"LawnGreen", 124, 252, 0},
    {"LemonChiffon", 255, 250, 205},
    {"LightBlue", 176, 226, 255},
    {"LightCoral", 240, 128, 128},
    {"LightCyan", 224, 255, 255},
    {"LightGoldenrod", 238, 221, 130},
    {"LightGoldenrodYellow", 250, 250, 210},
    {"LightGray", 168, 168, 168},
    {"LightPink", 255, 182, 193},
    {"LightSalmon", 255, 160, 122},
    {"LightSeaGreen", 32, 178, 170},
    {"LightSkyBlue", 135, 206, 250},
    {"LightSlateBlue", 132, 112, 255},
    {"LightSlateGray", 119, 136, 153},
    {"LightSteelBlue", 124, 152, 211},
    {"LightYellow", 255, 255, 224},
    {"LimeGreen", 0, 175, 20},
    {"linen", 250, 240, 230},
    {"Magenta", 255, 0, 255},
    {"Maroon", 143, 0, 82},
    {"MediumAquamarine", 0, 147, 143},
    {"MediumBlue", 50, 50, 204},
    {"MediumForestGreen", 50, 129, 75},
    {"MediumGoldenrod", 209, 193, 102},
    {"MediumOrchid", 189, 82, 189},
    {"MediumPurple", 147, 112, 219},
    {"MediumSeaGreen", 52, 119, 102},
    {"MediumSlateBlue", 106, 106, 141},
    {"MediumSpringGreen", 35, 142, 35},
    {"MediumTurquoise", 0, 210, 210},
    {"MediumVioletRed", 213, 32, 121},
    {"MidnightBlue", 47, 47, 100},
    {"MintCream", 245, 255, 250},
    {"MistyRose", 255, 228, 225},
    {"moccasin", 255, 228, 181},
    {"NavajoWhite", 255, 222, 173},
    {"Navy", 35, 35, 117},
    {"NavyBlue", 35, 35, 117},
    {"OldLace", 253, 245, 230},
    {"OliveDrab", 107, 142, 35},
    {"Orange", 255, 135, 0},
    {"OrangeRed", 255, 69, 0},
    {"Orchid", 239, 132, 239},
    {"PaleGoldenrod", 238, 232, 170},
    {"PaleGreen", 115, 222, 120},
    {"PaleTurquoise", 175, 238, 238},
    {"PaleVioletRed", 219, 112, 147},
    {"PapayaWhip", 255, 239, 213},
    {"PeachPuff", 255, 218, 185},
    {"peru", 205, 133, 63},
    {"Pink", 255, 181, 197},
    {"Plum", 197, 72, 155},
    {"PowderBlue", 176, 224, 230},
    {"purple", 160, 32, 240},
    {"Red", 255, 0, 0},
    {"RosyBrown", 188, 143, 143},
    {"RoyalBlue", 65, 105, 225},
    {"SaddleBrown", 139, 69, 19},
    {"Salmon", 233, 150, 122},
    {"SandyBrown", 244, 164, 96},
    {"SeaGreen", 82, 149, 132},
    {"seashell", 255, 245, 238},
    {"Sienna", 150, 82, 45},
    {"SkyBlue", 114, 159, 255},
    {"SlateBlue", 126, 136, 171},
    {"SlateGray", 112, 128, 144},
    {"snow", 255, 250, 250},
    {"SpringGreen", 65, 172, 65},
    {"SteelBlue", 84, 112, 170},
    {"Tan", 222, 184, 135},
    {"Thistle", 216, 191, 216},
    {"tomato", 255, 99, 71},
    {"Transparent", 0, 0, 1},
    {"Turquoise", 25, 204, 223},
    {"Violet", 156, 62, 206},
    {"VioletRed", 243, 62, 150},
    {"Wheat", 245, 222, 179},
    {"White", 255, 255, 255},
    {"WhiteSmoke", 245, 245, 245},
    {"Yellow", 255, 255, 0},
    {"YellowGreen", 50, 216, 56},
};

// The value of GrayN stands in row N / 10, column N % 10.
const int kGrayGrid[11][10] = {
    {0, 3, 5, 8, 10, 13, 15, 18, 20, 23},
    {26, 28, 31, 33, 36, 38, 41, 43, 46, 48},
    {51, 54, 56, 59, 61, 64, 66, 69, 71, 74},
    {77, 79, 82, 84, 87, 89, 92, 94, 97, 99},
    {102, 105, 107, 110, 112, 115, 117, 120, 122, 125},
    {127, 130, 133, 135, 138, 140, 143, 145, 148, 150},
    {153, 156, 158, 161, 163, 166, 168, 171, 173, 176},
    {179, 181, 184, 186, 189, 191, 194, 196, 199, 201},
    {204, 207, 209, 212, 214, 217, 219, 222, 224, 227},
    {229, 232, 235, 237, 240, 242, 245, 247, 250, 252},
    {255},
};

// Owns its name, unlike NamedColor, because the numbered grays are strings put together at run
// time.
struct ExpectedEntry {
    std::string name;
    PackedColor value;
};

// Red goes in the lowest byte, so Coral (255, 114, 86) packs to 0x5672ff. Each channel is cast
// before it is shifted. Channels must be 0 to 255, since a larger one would spill into its
// neighbour.
PackedColor Pack(int red, int green, int blue) {
    return (PackedColor)red | (PackedColor)green << 8 | (PackedColor)blue << 16;
}

// The named colours with the numbered grays right after "Gray", ordered as
// strings: their suffixes are digits only, so plain byte order is the order.
std::vector<ExpectedEntry> ExpectedTable() {
    std::vector<std::string> numbers;
    for (int n = 0; n <= 100; ++n) numbers.push_back(std::to_string(n));
    // Sorted as text, not as numbers: 0, 1, 10, 100, 11, 12 and so on, which puts Gray100 before
    // Gray11.
    std::sort(numbers.begin(), numbers.end());
    std::vector<ExpectedEntry> table;
    for (const NamedColor &c : kNamedColors) {
        table.push_back({c.name, Pack(c.red, c.green, c.blue)});
        // An exact match, so that names merely containing it, such as DarkSlateGray, do not pull
        // in the numbered grays a second time.
        if (strcmp(c.name, "Gray") != 0) continue;
        for (const std::string &number : numbers) {
            int n = std::stoi(number);
            // Gray50 reads row 5, column 0 and gets 127; Gray100 reads row 10, column 0 and gets
            // 255. The zeros that fill the rest of row 10 are not reached, as n stops at 100.
            int v = kGrayGrid[n / 10][n % 10];
            table.push_back({"Gray" + number, Pack(v, v, v)});
        }
    }
    return table;
}

// Everything starts at -1, so an output the lookup did not write shows up: a channel still at -1
// sets bits above the low 24 in Value(), which then equals no expected colour.
struct Lookup {
    int status = -1;
    int red = -1, green = -1, blue = -1;
    PackedColor Value() const { return Pack(red, green, blue); }
};

Lookup LookUp(const std::string &name) {
    Lookup result;
    result.status = LookupColorName(name.c_str(), &result.red, &result.green, &result.blue);
    return result;
}

std::string Upper(std::string s) {
    // The cast matters because toupper is defined only for unsigned char values and EOF, and a
    // plain char may be negative.
    for (char &c : s) c = (char)toupper((unsigned char)c);
    return s;
}

std::string Lower(std::string s) {
    for (char &c : s) c = (char)tolower((unsigned char)c);
    return s;
}

// A space before, between and after every character.
std::string Spaced(const std::string &s) {
    std::string spaced = " ";
    for (char c : s) spaced += std::string(1, c) + " ";
    return spaced;
}

// Reduces a comparison result to -1, 0 or 1, so tests depend on its sign and not on its size.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

// The module's own names in their stored order, with X11's additions
// between them; none of the additions is one of the own names in another
// spelling (the lookup would then find only one of the two).
TEST(ColorNameTableTest, HoldsTheTranscribedEntriesInStoredOrderAmongX11Additions) {
    std::vector<ExpectedEntry> expected = ExpectedTable();
    // 133 named colours and 101 numbered grays. Both counts are asserted, so a wrong size ends the
    // test before the walk begins.
    ASSERT_EQ(expected.size(), 234u);
    ASSERT_EQ(ColorNameCount, 234 + 319);
    size_t own = 0;
    // One pass over the stored table with own as the position in the expected list. An entry
    // spelled exactly like the next expected name moves own forward; any other entry is taken for
    // an addition. An own name stored out of order therefore fails twice: it folds equal to itself
    // in the inner loop, and own stops short of the end.
    for (int i = 0; i < ColorNameCount; ++i) {
        const char *name = ColorNameTable[i].name;
        if (own < expected.size() && expected[own].name == name) {
            EXPECT_EQ(ColorNameTable[i].value, expected[own].value) << name;
            ++own;
            continue;
        }
        for (const ExpectedEntry &entry : expected) {
            EXPECT_NE(CaseFoldCompare(name, entry.name.c_str()), 0) << "entry " << i << ": " << name;
        }
    }
    // The message is evaluated only on failure, when own is below expected.size(), so the index
    // stays in range.
    EXPECT_EQ(own, expected.size()) << "own name not found in order: " << expected[own].name;
}

// Comparing neighbours is enough, because the order carries over from pair to pair. Requiring less
// than, and not less or equal, also rules out two entries that differ only in case.
TEST(ColorNameTableTest, IsStrictlyAscendingUnderCaseFoldCompare) {
    for (int i = 1; i < ColorNameCount; ++i) {
        EXPECT_LT(CaseFoldCompare(ColorNameTable[i - 1].name, ColorNameTable[i].name), 0)
            << ColorNameTable[i - 1].name << " before " << ColorNameTable[i].name;
    }
}

// The bounds are met by names such as Red with 3 characters and LightGoldenrodYellow with 20.
// Since no value uses bits above 23, the doc test can use 1 << 24 to mark a colour X11 lacks.
TEST(ColorNameTableTest, NamesAreThreeToTwentyLettersOrDigitsAndValuesFitIn24Bits) {
    for (int i = 0; i < ColorNameCount; ++i) {
        const char *name = ColorNameTable[i].name;
        size_t length = strlen(name);
        EXPECT_GE(length, 3u) << name;
        EXPECT_LE(length, 20u) << name;
        for (size_t j = 0; j < length; ++j) EXPECT_TRUE(isalnum((unsigned char)name[j])) << name;
        EXPECT_EQ(ColorNameTable[i].value >> 24, 0u) << name;
    }
}

TEST(LookupColorNameTest, FindsEveryNameAsListedInEitherCaseAndSpaced) {
    for (const ExpectedEntry &entry : ExpectedTable()) {
        // For Red the four spellings are "Red", "RED", "red" and " R e d ".
        for (const std::string &name :
             {entry.name, Upper(entry.name), Lower(entry.name), Spaced(entry.name)}) {
            Lookup found = LookUp(name);
            EXPECT_EQ(found.status, 1) << '"' << name << '"';
            EXPECT_EQ(found.Value(), entry.value) << '"' << name << '"';
        }
    }
}

TEST(LookupColorNameTest, ReadsGreyAsGrayInEveryGrayName) {
    int grays = 0;
    for (const ExpectedEntry &entry : ExpectedTable()) {
        // Lowered first so that one search finds both "Gray" at the start of a name and "Gray" at
        // the end of one such as DimGray.
        std::string name = Lower(entry.name);
        size_t at = name.find("gray");
        if (at == std::string::npos) continue;
        ++grays;
        // The third letter of "gray" is the one that differs: in "dimgray" the match is at 3, so
        // index 5 changes and the name becomes "dimgrey".
        name[at + 2] = 'e';
        Lookup found = LookUp(name);
        EXPECT_EQ(found.status, 1) << name;
        EXPECT_EQ(found.Value(), entry.value) << name;
    }
    // Gray, the 101 numbered grays, DarkSlateGray, DimGray, LightGray,
    // LightSlateGray and SlateGray.
    EXPECT_EQ(grays, 107);
}

struct NameCase {
    const char *name;
    int red, green, blue;
};

// N is deduced from the array, so callers pass no count. The checks are EXPECTs, so one bad name
// does not hide those after it.
template <size_t N>
void ExpectNamesResolve(const NameCase (&cases)[N]) {
    for (const NameCase &c : cases) {
        Lookup found = LookUp(c.name);
        EXPECT_EQ(found.status, 1) << '"' << c.name << '"';
        EXPECT_EQ(found.Value(), Pack(c.red, c.green, c.blue)) << '"' << c.name << '"';
    }
}

TEST(LookupColorNameTest, IgnoresCaseAndSpacesAndReadsTheFirstGreyAsGray) {
    // LightGoldenrod is a proper prefix of LightGoldenrodYellow and has another value, so a lookup
    // that settled for a prefix would fail here. Transparent differs from Black only by a blue of
    // 1.
    const NameCase cases[] = {
        {"AliceBlue", 240, 248, 255},
        {"aliceblue", 240, 248, 255},
        {"ALICEBLUE", 240, 248, 255},
        {"Alice Blue", 240, 248, 255},
        {"  alice   blue  ", 240, 248, 255},
        {"LIGHTGOLDENRODYELLOW", 250, 250, 210},
        {"LightGoldenrod", 238, 221, 130},
        {"Grey50", 127, 127, 127},
        {"GREY 50", 127, 127, 127},
        {"grey50", 127, 127, 127},
        {"gray50", 127, 127, 127},
        {"DarkSlateGrey", 47, 79, 79},
        {"LightGrey", 168, 168, 168},
        {"grey", 126, 126, 126},
        {"Gray0", 0, 0, 0},
        {"Gray100", 255, 255, 255},
        {"Gray90", 229, 229, 229},
        {"Transparent", 0, 0, 1},
        {"Navy", 35, 35, 117},
        {"NavyBlue", 35, 35, 117},
        {"Red", 255, 0, 0},
        {"Black", 0, 0, 0},
    };
    ExpectNamesResolve(cases);
}

// Names real files take from X11's database, in the spellings they use.
TEST(LookupColorNameTest, FindsX11NamesTheOwnTableLacks) {
    // A trailing digit makes a different colour: brown4 is 139, 35, 35 while the own Brown is 165,
    // 42, 42, so the digit must not be dropped to reach the shorter name.
    const NameCase cases[] = {
        {"blue4", 0, 0, 139},
        {"brown4", 139, 35, 35},
        {"yellow4", 139, 139, 0},
        {"goldenrod1", 255, 193, 37},
        {"orange3", 205, 133, 0},
        {"turquoise4", 0, 134, 139},
        {"red1", 255, 0, 0},
        {"Firebrick3", 205, 38, 38},
        {"DarkOrange1", 255, 127, 0},
        {"Light Goldenrod 1", 255, 236, 139},
        {"LIGHTGOLDENROD1", 255, 236, 139},
        {"SlateGrey3", 159, 182, 205},
        {"DarkGrey", 169, 169, 169},
        {"dark gray", 169, 169, 169},
        {"Dark Slate Grey 3", 121, 205, 205},
        // Own names keep their own values where X11's differ.
        {"tan", 222, 184, 135},
        {"gray50", 127, 127, 127},
        {"grey50", 127, 127, 127},
        {"Gray", 126, 126, 126},
    };
    ExpectNamesResolve(cases);
}

// A name as the lookup sees it: no spaces, lower case, the first grey gray.
std::string Normalised(const std::string &name) {
    std::string out;
    for (char c : name) {
        if (c != ' ') out += (char)tolower((unsigned char)c);
    }
    // Searched after the spaces are gone, so "Dark Slate Grey 3" becomes "darkslategray3". Only
    // the first match changes: "greygrey" becomes "graygrey".
    size_t grey = out.find("grey");
    if (grey != std::string::npos) out[grey + 2] = 'a';
    return out;
}

// Differential against the X11 colour database itself, where it is
// installed: every name in it, in every spelling it lists, gives X11's value
// unless it is one of the module's own names, which keep theirs.
TEST(LookupColorNameTest, AgreesWithX11sDatabaseOutsideTheOwnNames) {
    FILE *rgb = fopen("/usr/share/X11/rgb.txt", "r");
    if (!rgb) GTEST_SKIP() << "no /usr/share/X11/rgb.txt (Debian's x11-common)";
    std::map<std::string, PackedColor> own;
    // Lower alone gives the same key as Normalised here, because the own names hold no spaces and
    // spell it "gray".
    for (const ExpectedEntry &entry : ExpectedTable()) own[Lower(entry.name)] = entry.value;
    char line[256];
    int names = 0, own_names = 0;
    while (fgets(line, sizeof line, rgb)) {
        int red, green, blue, used = 0;
        // %n stores how many characters were read and does not count towards the 3 conversions.
        // The space before it skips the gap, so for "255 250 250 snow" used is 12, the start of
        // the name. Comment lines and lines without three numbers are passed over.
        if (line[0] == '!' || sscanf(line, "%d %d %d %n", &red, &green, &blue, &used) != 3) continue;
        std::string name(line + used);
        while (!name.empty() && isspace((unsigned char)name.back())) name.pop_back();
        ++names;
        PackedColor want = Pack(red, green, blue);
        // The normalised form serves only to find the own value; the lookup below gets the name as
        // the database spells it, spaces included.
        auto mine = own.find(Normalised(name));
        if (mine != own.end()) {
            want = mine->second;
            ++own_names;
        }
        Lookup found = LookUp(name);
        EXPECT_EQ(found.status, 1) << '"' << name << '"';
        EXPECT_EQ(found.Value(), want) << '"' << name << '"';
    }
    fclose(rgb);
    // Without these lower bounds a database that parsed to few or no names would let the loop pass
    // without checking much. Each spelling counts separately.
    EXPECT_GT(names, 700);
    EXPECT_GT(own_names, 200);
}

// docs/reading.md lists every own name that X11's database gives another value,
// with both values, and the own names X11 lacks: made by
// tools/x11-color-names.py --readme, judged here against the table and
// rgb.txt themselves.
TEST(ColorNameTableTest, ReadingDocListsTheOwnNamesX11GivesOtherValues) {
    FILE *rgb = fopen("/usr/share/X11/rgb.txt", "r");
    if (!rgb) GTEST_SKIP() << "no /usr/share/X11/rgb.txt (Debian's x11-common)";
    std::map<std::string, PackedColor> x11;
    char line[256];
    while (fgets(line, sizeof line, rgb)) {
        int red, green, blue, used = 0;
        if (line[0] == '!' || sscanf(line, "%d %d %d %n", &red, &green, &blue, &used) != 3) continue;
        std::string name(line + used);
        while (!name.empty() && isspace((unsigned char)name.back())) name.pop_back();
        // Spellings that differ only in case, spaces or grey share one key, and the last line read
        // sets its value.
        x11[Normalised(name)] = Pack(red, green, blue);
    }
    fclose(rgb);
    // name -> {own value, X11's value}; X11's lacking: X11's value 1 << 24.
    std::map<std::string, std::pair<PackedColor, PackedColor>> expected, listed;
    for (const ExpectedEntry &entry : ExpectedTable()) {
        auto theirs = x11.find(Normalised(entry.name));
        // 1 << 24 cannot equal a 24-bit own value, so a name X11 lacks always lands in expected.
        PackedColor value = theirs == x11.end() ? 1u << 24 : theirs->second;
        if (value != entry.value) expected[entry.name] = {entry.value, value};
    }
    std::string readme = ReadFileBytes(std::string(XPMPLUGIN_SOURCE_DIR) + "/docs/reading.md");
    size_t start = readme.find("<!-- own colour names against X11's");
    // The search begins at the opening marker. If that marker is absent, start is npos and this
    // search finds nothing either, so the assertion below covers both markers.
    size_t end = readme.find("<!-- end of the own colour names against X11's -->", start);
    ASSERT_NE(end, std::string::npos) << "no list between the marker lines";
    std::istringstream block(readme.substr(start, end - start));
    std::string row;
    while (std::getline(block, row)) {
        // | `Name` | r, g, b | r, g, b | `Name` | r, g, b | r, g, b |
        for (size_t at = row.find("| `"); at != std::string::npos; at = row.find("| `", at + 1)) {
            // Room for the 63 characters the format admits and the terminating null.
            char name[64];
            int r1, g1, b1, r2, g2, b2;
            // Only text giving all seven fields is taken as an entry. A row may hold two entries,
            // and the enclosing loop moves on to the next "| `" for the second.
            if (sscanf(row.c_str() + at, "| `%63[A-Za-z0-9]` | %d, %d, %d | %d, %d, %d |", name, &r1, &g1,
                       &b1, &r2, &g2, &b2) == 7) {
                listed[name] = {Pack(r1, g1, b1), Pack(r2, g2, b2)};
            }
        }
        // "... X11 lacks `A`, `B`, `C`."
        size_t lacks = row.find("X11 lacks ");
        // 10 is the length of "X11 lacks ". Without that phrase the stream is empty and the loop
        // does nothing. Every word after it on the same line is read as a quoted name.
        std::istringstream words(lacks == std::string::npos ? "" : row.substr(lacks + 10));
        std::string word;
        while (words >> word) {
            // Takes what stands between the backquotes and drops the punctuation after them: in
            // "`Navy`," the second one is at 5, so 4 characters are copied from index 1.
            std::string name = word.substr(1, word.find('`', 1) - 1);
            // The sentence gives names without values, so the own value comes from the lookup,
            // paired with the same mark that expected uses for a missing X11 colour.
            listed[name] = {LookUp(name).Value(), 1u << 24};
        }
    }
    // If nothing differed, an empty list in the document would satisfy both loops below.
    EXPECT_FALSE(expected.empty());
    // Each difference by name, both ways.
    for (const auto &entry : expected) {
        // Keys are compared exactly, so the document must use the stored capitalisation.
        auto found = listed.find(entry.first);
        EXPECT_TRUE(found != listed.end() && found->second == entry.second)
            << entry.first << " is not listed as it is: run tools/x11-color-names.py --readme";
    }
    for (const auto &entry : listed) {
        EXPECT_EQ(expected.count(entry.first), 1u)
            << entry.first << " is listed, but is no own name that X11 gives another value";
    }
}

TEST(LookupColorNameTest, UnknownNamesGiveRedAndStillSucceed) {
    // Only spaces are dropped, so a tab, newline or hyphen makes a name unknown. "Gra" and "Grays"
    // fall one letter to either side of Gray, and Gray101 is one past the last number. The
    // accented name is split into two literals because the "e" would otherwise be read as part of
    // the hex escape.
    const std::string unknown[] = {
        "",
        "None",
        "blue\t",
        "\tblue",
        "Alice-Blue",
        "greygrey",
        "grey grey",
        "Gray101",
        "Gra",
        "Grays",
        "aaa",
        "zzzzzz",
        "Bl\xc3\xbc"
        "e",
        "White\n",
        std::string(1000, 'x'),
    };
    for (const std::string &name : unknown) {
        Lookup found = LookUp(name);
        EXPECT_EQ(found.status, 1) << '"' << name << '"';
        // The channels began at -1, so 255, 0, 0 shows that the lookup wrote the fallback colour
        // itself.
        EXPECT_EQ(found.red, 255) << '"' << name << '"';
        EXPECT_EQ(found.green, 0) << '"' << name << '"';
        EXPECT_EQ(found.blue, 0) << '"' << name << '"';
    }
}

TEST(LookupColorNameTest, LeavesTheCallersStringUnchanged) {
    // A writable array passed directly, with spaces and capitals that the lookup has to fold, so
    // any folding done in place would show in the comparison with the copy.
    char name[] = " Dark Slate GREY ";
    const std::string before = name;
    Lookup found;
    found.status = LookupColorName(name, &found.red, &found.green, &found.blue);
    EXPECT_EQ(found.status, 1);
    EXPECT_EQ(found.Value(), Pack(47, 79, 79));
    EXPECT_EQ(before, name);
}

struct CompareCase {
    const char *a;
    const char *b;
    int sign;
};

TEST(CaseFoldCompareTest, OrdersFoldedBytesWithAProperPrefixFirst) {
    // Gray100 precedes Gray11 because '0' is below '1' at the sixth character; length decides only
    // when one name is a prefix of the other. "_" lies between 'A' and 'a', so its rows hold only
    // if folding goes to lower case. "\xff" sorting after "a" requires bytes to compare as
    // unsigned.
    const CompareCase cases[] = {
        {"None", "none", 0},
        {"NONE", "nOnE", 0},
        {"Gray", "Gray0", -1},
        {"Gray100", "Gray11", -1},
        {"", "", 0},
        {"abc", "ab", 1},
        {"", "a", -1},
        {"LightGoldenrod", "LightGoldenrodYellow", -1},
        {"Gray9", "GrayA", -1},
        // Folded, 'Z' is 'z' and sorts after '[' although it is below it.
        {"Z", "[", 1},
        {"_", "a", -1},
        {"_", "A", -1},
        // Only A-Z fold: the bytes of other scripts compare as they are.
        {"\xc4", "\xe4", -1},
        {"\xff", "a", 1},
        {"burlywood", "BROWN", 1},
    };
    for (const CompareCase &c : cases) {
        EXPECT_EQ(Sign(CaseFoldCompare(c.a, c.b)), c.sign) << '"' << c.a << "\" \"" << c.b << '"';
        // Swapping the arguments must flip the sign, and equal names must give 0 both ways; an
        // ordered table relies on this.
        EXPECT_EQ(Sign(CaseFoldCompare(c.b, c.a)), -c.sign) << '"' << c.b << "\" \"" << c.a << '"';
    }
}

}  // namespace
