// SPDX-License-Identifier: MIT
// The header query against the installed libXpm: for every variant of header
// and values line, the query must accept exactly the files libXpm's full read
// gets through, and report the numbers libXpm parsed.
#include "gtest_xpm.h"

#include <random>
#include <string>
#include <vector>

#include "plugin/plugin.h"
#include "query/header_lexer.h"
#include "query/query.h"
#include "test_files.h"

namespace {

// Checks the header query by using libXpm as the judge. A case is a prefix, which runs up to the
// end of the values line, plus a body that Body generates for a given set of numbers, so that
// libXpm's full read gets through when it has taken those same numbers from the prefix. Compare
// writes both parts to a fresh file, reads it with libXpm and with ReadXpmHeaderValues, and
// demands the same verdict and the same four numbers. Prefixes come from a hand-made table and
// from a seeded generator. Two last tests cover a file cut off after its values and a missing
// file.
enum Syntax { kXpm3, kXpm2Natural, kXpm2C, kXpm2Lisp, kXpm1 };

// The fields follow the order of the values line, and the tables below fill them by position: {4,
// 4, 3, 1} is 4 wide, 4 high, 3 colours, 1 character per pixel. Reordering them would silently
// change those initialisers.
struct Numbers {
    unsigned width, height, ncolors, cpp;
};

// Distinct codes of cpp letters for ncolors colours.
std::string Code(unsigned index, unsigned cpp) {
    // Writes index in base 26 with the lowest digit first, padded with 'a' to cpp letters: index
    // 27 with cpp 2 gives "bb", index 2 gives "ca". Codes stay distinct only while index is below
    // 26 to the power cpp; with cpp 1, index 26 would be "a" again.
    std::string code;
    for (unsigned i = 0; i < cpp; i++) {
        code += (char)('a' + index % 26);
        index /= 26;
    }
    return code;
}

// Nothing is escaped, so s must not hold a quote or a backslash; the letter codes and colour
// values passed here have neither.
std::string Quote(const std::string &s) {
    return "\"" + s + "\"";
}

// A colour table and pixel rows that libXpm reads for exactly these numbers.
std::string Body(Syntax syntax, const Numbers &n) {
    // Both lists are built without quotes or separators, which the switch adds for each syntax.
    // For 4 4 3 1 the colours are "a c #ff0000", "b c #00ff00" and "c c #ff0000".
    std::vector<std::string> colors, rows;
    for (unsigned i = 0; i < n.ncolors; i++) {
        colors.push_back(Code(i, n.cpp) + " c #" + (i % 2 ? "00ff00" : "ff0000"));
    }
    for (unsigned y = 0; y < n.height; y++) {
        std::string row;
        // Each row starts one colour later than the row above: 4 4 3 1 gives "abca", "bcab",
        // "cabc", "abca". ncolors must not be 0 when there are pixels, because the remainder would
        // be undefined.
        for (unsigned x = 0; x < n.width; x++) row += Code((x + y) % n.ncolors, n.cpp);
        rows.push_back(row);
    }
    std::string body;
    switch (syntax) {
        case kXpm2Natural:
            for (auto &c : colors) body += c + "\n";
            for (auto &r : rows) body += r + "\n";
            return body;
        // XPM 1 keeps colours and pixels in two separate arrays, and a colour is a pair of
        // strings, code and value, with no "c" key. That is why the entries are built afresh here
        // and the colors list is not used.
        case kXpm1:
            body = "static char *x_colors[] = {\n";
            for (unsigned i = 0; i < n.ncolors; i++) {
                body += Quote(Code(i, n.cpp)) + ", " + Quote(i % 2 ? "#00ff00" : "#ff0000") + ",\n";
            }
            body += "};\nstatic char *x_pixels[] = {\n";
            for (auto &r : rows) body += Quote(r) + ",\n";
            return body + "};\n";
        // Lisp strings are separated by line breaks alone, without commas, and the list ends in
        // parentheses where the C forms end in a brace.
        case kXpm2Lisp:
            for (auto &c : colors) body += Quote(c) + "\n";
            for (auto &r : rows) body += Quote(r) + "\n";
            return body + "))\n";
        // Covers kXpm3 and kXpm2C, whose bodies are the same C strings; whatever opens the array
        // belongs to the prefix.
        default:
            for (auto &c : colors) body += Quote(c) + ",\n";
            for (auto &r : rows) body += Quote(r) + ",\n";
            return body + "};\n";
    }
}

// The numbers mean something only when status is XpmSuccess; after a failure they are all 0.
struct LibXpmResult {
    int status;
    Numbers numbers;
};

// Does a full read, colours and pixels included, so success proves that the body fitted the
// numbers libXpm took from the header. The image is filled in only on success, hence the numbers
// are copied and its storage freed in that branch alone.
LibXpmResult ReadWithLibXpm(const std::string &path) {
    XpmImage image;
    LibXpmResult r{XpmReadFileToXpmImage(path.c_str(), &image, nullptr), {0, 0, 0, 0}};
    if (r.status == XpmSuccess) {
        r.numbers = {image.width, image.height, image.ncolors, image.cpp};
        XpmFreeXpmImage(&image);
    }
    return r;
}

// One hand-made case: everything before the colour table, the syntax of
// what follows, and the numbers a correct reading of the prefix gives.
struct Variant {
    // Put into each failure message, to tell the table's rows apart.
    const char *name;
    Syntax syntax;
    std::string prefix;
    Numbers numbers;
    bool valid;  // what libXpm is expected to do; guards the body, not the query
};

// The usual numbers of a hand-made case. A row that is expected to fail still gets a body for
// them, so the prefix is what decides its outcome.
const Numbers k443{4, 4, 3, 1};
// Stops inside the open array: a case appends its values string, and the body closes the array.
// Used alone, it makes the first colour string stand where the values belong, and "a c #ff0000"
// does not start with a number.
const std::string kC3 = "/* XPM */\nstatic char *x[] = {\n";
// Built by count and character because a "\0" literal converted to std::string would stop at the
// terminator and come out empty.
const std::string kNul(1, '\0');
// As a signed char this byte has the value -1, the same as EOF on common C libraries, so it can be
// mistaken for the end of input. Keeping it in a string of its own also stops a following digit
// from being read as part of the hex escape.
const std::string kFF(1, '\xff');

// Rows mostly change one detail of a working prefix, so a failing label points at the rule
// concerned. To add a row, give the numbers libXpm really takes from the prefix, since the body is
// generated from them.
std::vector<Variant> HandMadeVariants() {
    // Longer than glibc's BUFSIZ of 8192, so it counts as two words and the "XPM" after it is no
    // longer the second word of the line.
    const std::string longWord(9000, 'w');
    // libXpm splits words at BUFSIZ bytes (kWordLimit): a number that long
    // is still one word, one byte more makes two.
    const std::string digitsAtLimit = std::string(kWordLimit - 4, '0') + "0004";
    // Two rows rest on arithmetic. 4294967300 is 2^32 + 4 and wraps to width 4 in 32 bits. In the
    // split row, kWordLimit - 1 zeros and the "2" fill the first word, giving width 2; the "4"
    // left over becomes the height, then 3 and 2 follow as colours and characters per pixel, and
    // the final 1 is a surplus word. Hence {2, 4, 3, 2}.
    return {
        {"xpm3 plain", kXpm3, kC3 + "\"4 4 3 1\",\n", k443, true},
        {"xpm3 tabs and cr", kXpm3, kC3 + "\"\t4\t4 \r3\v1\f\",\r\n", k443, true},
        {"xpm3 newline inside values", kXpm3, kC3 + "\"4\n4\n3\n1\",\n", k443, true},
        {"xpm3 leading zeros", kXpm3, kC3 + "\"0004 004 03 01\",\n", k443, true},
        {"xpm3 hotspot", kXpm3, kC3 + "\"4 4 3 1 2 2\",\n", k443, true},
        {"xpm3 XPMEXT then hotspot", kXpm3, kC3 + "\"4 4 3 1 XPMEXT 1 1\",\n", k443, false},
        {"xpm3 hotspot then XPMEXT", kXpm3, kC3 + "\"4 4 3 1 1 1 XPMEXT\",\n", k443, false},
        {"xpm3 extra words", kXpm3, kC3 + "\"4 4 3 1 junk more words\",\n", k443, true},
        {"xpm3 comment before values", kXpm3, kC3 + "/* \"9 9 9 9\" */\n\"4 4 3 1\",\n", k443, true},
        {"xpm3 empty comment", kXpm3, kC3 + "/**/\"4 4 3 1\",\n", k443, true},
        {"xpm3 stars in comment", kXpm3, kC3 + "/*** x **/\"4 4 3 1\",\n", k443, true},
        {"xpm3 lone slash", kXpm3, kC3 + "/ \"4 4 3 1\",\n", k443, true},
        {"xpm3 comment then ff", kXpm3, kC3 + "/* c */" + kFF + "\"4 4 3 1\",\n", k443, true},
        {"xpm3 slash then ff", kXpm3, kC3 + "/" + kFF + "\"4 4 3 1\",\n", k443, true},
        {"xpm3 long comment", kXpm3, kC3 + "/*" + std::string(20000, 'c') + "*/\"4 4 3 1\",\n", k443, true},
        {"xpm3 unclosed comment", kXpm3, kC3 + "/* \"4 4 3 1\",\n", k443, false},
        {"xpm3 comment in values", kXpm3, kC3 + "\"4 4 /* x */ 3 1\",\n", k443, false},
        {"xpm3 quote in header line", kXpm3, "/* XPM */ \"4 4 3 1\",\n", k443, true},
        {"xpm3 any first word", kXpm3, "anything XPM\n\"4 4 3 1\",\n", k443, true},
        {"xpm3 long first word", kXpm3, longWord + " XPM\n\"4 4 3 1\",\n", k443, false},
        {"xpm3 lowercase xpm", kXpm3, "/* xpm */\n\"4 4 3 1\",\n", k443, false},
        {"xpm3 XPM3 word", kXpm3, "/* XPM3 */\n\"4 4 3 1\",\n", k443, false},
        {"xpm3 one header word", kXpm3, "XPM\n\"4 4 3 1\",\n", k443, false},
        {"xpm3 empty first line", kXpm3, "\n" + kC3 + "\"4 4 3 1\",\n", k443, false},
        {"xpm3 blank first line", kXpm3, "   \t\n" + kC3 + "\"4 4 3 1\",\n", k443, false},
        {"xpm3 header words on two lines", kXpm3, "/*\nXPM */\n\"4 4 3 1\",\n", k443, false},
        {"xpm3 leading blanks", kXpm3, "  \t/* XPM */\n\"4 4 3 1\",\n", k443, true},
        {"xpm3 cr before XPM", kXpm3, "/*\rXPM */\n\"4 4 3 1\",\n", k443, true},
        {"xpm3 nul in header", kXpm3, "/*" + kNul + " XPM */\n\"4 4 3 1\",\n", k443, true},
        {"xpm3 nul in values", kXpm3, kC3 + "\"4 4" + kNul + "3 1\",\n", k443, false},
        {"xpm3 sign", kXpm3, kC3 + "\"+4 4 3 1\",\n", k443, false},
        {"xpm3 negative", kXpm3, kC3 + "\"-4 4 3 1\",\n", k443, false},
        {"xpm3 trailing letter", kXpm3, kC3 + "\"4x 4 3 1\",\n", k443, false},
        {"xpm3 three numbers", kXpm3, kC3 + "\"4 4 3\",\n", k443, false},
        {"xpm3 no values string", kXpm3, kC3, k443, false},
        {"xpm3 overflowing width", kXpm3, kC3 + "\"4294967300 4 3 1\",\n", k443, true},
        {"xpm3 width of kWordLimit digits", kXpm3, kC3 + "\"" + digitsAtLimit + " 4 3 1\",\n", k443, true},
        {"xpm3 width split at kWordLimit",
         kXpm3,
         kC3 + "\"" + std::string(kWordLimit - 1, '0') + "24 3 2 1\",\n",
         {2, 4, 3, 2},
         true},
        {"xpm3 cpp 2", kXpm3, kC3 + "\"4 4 3 2\",\n", {4, 4, 3, 2}, true},
        {"xpm2 natural", kXpm2Natural, "! XPM2\n4 4 3 1\n", k443, true},
        {"xpm2 natural comments", kXpm2Natural, "! XPM2\n! a comment\n!\n4 4 3 1\n", k443, true},
        {"xpm2 natural ff after comment", kXpm2Natural, "! XPM2\n! c\n" + kFF + "4 4 3 1\n", k443, true},
        {"xpm2 natural fe after comment", kXpm2Natural,
         "! XPM2\n! c\n\xfe"
         "4 4 3 1\n",
         k443, false},
        {"xpm2 natural values on two lines", kXpm2Natural, "! XPM2\n4 4\n3 1\n", k443, false},
        {"xpm2 natural crlf", kXpm2Natural, "! XPM2\r\n4 4 3 1\r\n", k443, true},
        {"xpm2 natural trailing blank word", kXpm2Natural, "! XPM2 \n4 4 3 1\n", k443, true},
        {"xpm2 C", kXpm2C, "! XPM2 C\n\"4 4 3 1\",\n", k443, true},
        {"xpm2 C word with nul", kXpm2C, "! XPM2 C" + kNul + "x\n\"4 4 3 1\",\n", k443, true},
        {"xpm2 Lisp", kXpm2Lisp, "; XPM2 Lisp\n; c\n\"4 4 3 1\"\n", k443, true},
        {"xpm2 Li", kXpm2Lisp, "; XPM2 Li\n\"4 4 3 1\"\n", k443, true},
        {"xpm2 Lisper", kXpm2Lisp, "; XPM2 Lisper\n\"4 4 3 1\"\n", k443, false},
        {"xpm2 Cx", kXpm2C, "! XPM2 Cx\n\"4 4 3 1\",\n", k443, false},
        {"xpm2 lowercase c", kXpm2C, "! XPM2 c\n\"4 4 3 1\",\n", k443, false},
        {"xpm1", kXpm1,
         "#define x_format 1\n#define x_width 4\n#define x_height 4\n#define x_ncolors 3\n"
         "#define x_chars_per_pixel 1\n",
         k443, true},
        {"xpm1 any order, long names", kXpm1,
         "#define my_icon_format 1\n#define my_icon_chars_per_pixel 1\n#define my_icon_ncolors 3\n"
         "#define my_icon_height 4\n#define my_icon_width 4\n",
         k443, true},
        {"xpm1 short format tails", kXpm1,
         "#define x_form 1\n#define x_width 4\n#define x_height 4\n#define x_ncolors 3\n"
         "#define x_chars_per_pixel 1\n",
         k443, true},
        {"xpm1 lone underscore format", kXpm1,
         "#define x_ 1\n#define x_width 4\n#define x_height 4\n#define x_ncolors 3\n"
         "#define x_chars_per_pixel 1\n",
         k443, true},
        {"xpm1 long format tail", kXpm1,
         "#define x_formats 1\n#define x_width 4\n#define x_height 4\n#define x_ncolors 3\n"
         "#define x_chars_per_pixel 1\n",
         k443, false},
        {"xpm1 no underscore", kXpm1,
         "#define xformat 1\n#define x_width 4\n#define x_height 4\n#define x_ncolors 3\n"
         "#define x_chars_per_pixel 1\n",
         k443, false},
        {"xpm1 a_b_width", kXpm1,
         "#define x_format 1\n#define a_b_width 4\n#define x_height 4\n#define x_ncolors 3\n"
         "#define x_chars_per_pixel 1\n",
         k443, false},
        {"xpm1 width twice", kXpm1,
         "#define x_format 1\n#define x_width 4\n#define x_width 4\n#define x_ncolors 3\n"
         "#define x_chars_per_pixel 1\n",
         k443, false},
        {"xpm1 three defines", kXpm1,
         "#define x_format 1\n#define x_width 4\n#define x_height 4\n#define x_ncolors 3\n", k443, false},
        {"xpm1 blank line between", kXpm1,
         "#define x_format 1\n#define x_width 4\n\n#define x_height 4\n#define x_ncolors 3\n"
         "#define x_chars_per_pixel 1\n",
         k443, false},
        {"xpm1 comment at line start", kXpm1,
         "#define x_format 1\n/* c */#define x_width 4\n#define x_height 4\n#define x_ncolors 3\n"
         "#define x_chars_per_pixel 1\n",
         k443, true},
        {"xpm1 slash and ff at line start", kXpm1,
         "#define x_format 1\n/" + kFF +
             "#define x_width 4\n#define x_height 4\n#define x_ncolors 3\n"
             "#define x_chars_per_pixel 1\n",
         k443, true},
        {"xpm1 trailing text", kXpm1,
         "#define x_format 1 junk\n#define x_width 4 junk\n#define x_height 4\n#define x_ncolors 3\n"
         "#define x_chars_per_pixel 1\n",
         k443, true},
        {"xpm1 value on next line", kXpm1,
         "#define x_format 1\n#define x_width\n4\n#define x_height 4\n#define x_ncolors 3\n"
         "#define x_chars_per_pixel 1\n",
         k443, false},
        {"xpm1 wrong text right length", kXpm1,
         "#define x_format 1\n#define x_wodth 4\n#define x_height 4\n#define x_ncolors 3\n"
         "#define x_chars_per_pixel 1\n",
         k443, false},
        {"not xpm", kXpm3, "GIF89a\n", k443, false},
        {"empty", kXpm3, "", k443, false},
    };
}

// GoogleTest builds a new fixture for each test, so each one starts with its own folder and with
// counter at 0.
class HeaderQueryTest : public ::testing::Test {
protected:
    TempDir dir;
    int counter = 0;

    // Writes prefix + body and compares the query with libXpm's full read.
    void Compare(const std::string &label, Syntax syntax, const std::string &prefix, const Numbers &body,
                 bool expect_libxpm_valid) {
        // The counter gives each call its own file name, so no case reads what an earlier one
        // wrote.
        std::string path = dir.Path("v" + std::to_string(counter++) + ".xpm");
        WriteFileBytes(path, prefix + Body(syntax, body));
        LibXpmResult judge = ReadWithLibXpm(path);
        // 99 marks the fields as untouched, so the check at the end can tell whether a refusing
        // query wrote to them.
        XpmHeaderValues mine{99, 99, 99, 99};
        int status = ReadXpmHeaderValues(path.c_str(), &mine);
        // Only an expected success is asserted. Passing false does not demand that libXpm refuse
        // the file; it leaves the verdict to the comparison below.
        if (expect_libxpm_valid) {
            EXPECT_EQ(judge.status, XpmSuccess) << label << ": the test's body is wrong";
        }
        // Compares success with success rather than code with code, so the two sides may refuse a
        // file with different statuses.
        EXPECT_EQ(status == XpmSuccess, judge.status == XpmSuccess)
            << label << ": query " << status << ", libXpm " << judge.status;
        // Needs both successes: after a libXpm failure its numbers are zeros, and after a query
        // failure mine still holds the marks.
        if (status == XpmSuccess && judge.status == XpmSuccess) {
            EXPECT_EQ(mine.width, judge.numbers.width) << label;
            EXPECT_EQ(mine.height, judge.numbers.height) << label;
            EXPECT_EQ(mine.ncolors, judge.numbers.ncolors) << label;
            EXPECT_EQ(mine.cpp, judge.numbers.cpp) << label;
        }
        if (status != XpmSuccess) {
            // The file was just written and can be opened, so a refusal has to be about its
            // content and not XpmOpenFailed.
            EXPECT_EQ(status, XpmFileInvalid) << label;
            EXPECT_EQ(mine.width, 99u) << label << ": values written on failure";
        }
    }
};

TEST_F(HeaderQueryTest, AgreesWithLibXpmOnHandMadeVariants) {
    for (const Variant &v : HandMadeVariants()) {
        Compare(v.name, v.syntax, v.prefix, v.numbers, v.valid);
    }
}

// Random header and values lines built from the tokens that matter to the
// lexer. Whatever the query reads, a body for its numbers follows, so libXpm
// succeeds exactly when it read the same numbers; when the query refuses,
// the body is for the numbers the generator meant, and libXpm must refuse.
TEST_F(HeaderQueryTest, AgreesWithLibXpmOnRandomVariants) {
    // A fixed seed repeats the same cases on each run of a build, so a failing round number can be
    // looked up again. Adding or removing a call to rng changes all the cases after it.
    std::mt19937 rng(20261223);
    // Returns a copy, which matters because many callers pass a braced list that is gone once the
    // full expression ends.
    auto pick = [&](const std::vector<std::string> &options) { return options[rng() % options.size()]; };
    // No line break among these: it would end the values line in natural syntax.
    const std::vector<std::string> blanks = {" ", "\t", "\r", "\v", "\f", "  ", " \t "};
    const std::vector<std::string> oddities = {"",     "",   "",  "\n", kNul, kFF, "/", "/*x*/",
                                               "/**/", "\"", "!", ";",  "x",  "0", "+", "*/"};
    std::vector<std::string> inner;
    for (const std::string &o : oddities) {
        if (o != "\"") inner.push_back(o);
    }
    // Mixes other spellings of usable numbers with words that are not plain numbers. 4294967298 is
    // 2^32 + 2 and wraps to 2 in 32 bits.
    const std::vector<std::string> numbers = {"2",          "3",  "02", "0003", "1",
                                              "4294967298", "x2", "2x", "-2",   ""};
    // XPM 1 is left to the hand-made table, as its numbers stand in #define lines and not in a
    // values string.
    const Syntax syntaxes[] = {kXpm3, kXpm2Natural, kXpm2C, kXpm2Lisp};
    for (int round = 0; round < 1500; round++) {
        Syntax syntax = syntaxes[rng() % 4];
        std::string header;
        std::string open = syntax == kXpm2Natural ? "" : "\"";
        std::string close = syntax == kXpm2Natural ? "\n" : (syntax == kXpm2Lisp ? "\"\n" : "\",\n");
        switch (syntax) {
            case kXpm3:
                // Oddities go at the end of the header line, after the brace and right before the
                // values. A quote picked there opens a string early, so the numbers read can
                // differ from those meant.
                header = pick({"/* XPM */", "/*XPM */", "/* XPM*/", "! XPM", "/* XPM */ x"}) +
                         pick(oddities) + "\nstatic char *x[] = {" + pick(oddities) + "\n" + pick(oddities);
                break;
            case kXpm2Natural:
                header = pick({"! XPM2", "! XPM2 ", "!XPM2", "! XPM2\t"}) + pick({"", "\r"}) + "\n" +
                         pick({"", "! c\n", "!\n", "!! x\n"});
                break;
            case kXpm2C:
                header =
                    pick({"! XPM2 C", "/* XPM2 C */", "! XPM2 C "}) + pick(oddities) + "\n" + pick(oddities);
                break;
            // Stands for kXpm2Lisp, the one syntax left in the list above; another entry there
            // would need a case of its own.
            default:
                header = pick({"; XPM2 Lisp", "; XPM2 Lis", "; XPM2 L"}) + "\n" + pick({"", "; c\n", ";\n"});
                break;
        }
        std::string values = open;
        if (rng() % 2) values += pick(blanks);
        // These must stay the same as the fallback body {2, 3, 2, 1} below, which is used when the
        // query refuses the prefix.
        const char *meant[] = {"2", "3", "2", "1"};
        for (int k = 0; k < 4; k++) {
            // One number in five is swapped, so about 41% of the rounds (0.8 to the fourth power)
            // keep all four as meant, apart from any oddities.
            values += (rng() % 5 == 0) ? pick(numbers) : meant[k];
            values += pick(blanks);
            // A quote (or, in natural syntax, a line break) here would end the
            // values string early and shift the body.
            if (rng() % 8 == 0) {
                std::string odd = pick(inner);
                if (!(syntax == kXpm2Natural && odd == "\n")) values += odd;
            }
        }
        // In a third of the rounds something follows the four numbers: a hotspot, an extension
        // mark, both in either order, or a stray word.
        if (rng() % 3 == 0) values += pick({"1 1", "XPMEXT", "1 1 XPMEXT", "XPMEXT 1 1", "junk"});
        values += close;
        std::string prefix = header + values;

        std::string path = dir.Path("r.xpm");
        // This first file holds the prefix alone. The query needs nothing after the values line,
        // so its answer here tells which body to generate; Compare then queries the complete file
        // again.
        WriteFileBytes(path, prefix);
        XpmHeaderValues mine;
        int status = ReadXpmHeaderValues(path.c_str(), &mine);
        Numbers body{2, 3, 2, 1};
        if (status == XpmSuccess) {
            // Such a round ends without a comparison. Zero colours would also make Body take a
            // remainder by 0, and the upper limits keep the generated files small while 8 colours
            // still have distinct codes with one letter.
            if (mine.width == 0 || mine.height == 0 || mine.ncolors == 0 || mine.cpp == 0 || mine.width > 8 ||
                mine.height > 8 || mine.ncolors > 8 || mine.cpp > 3) {
                continue;  // no well-formed body exists for these numbers
            }
            // If the third value was drawn as "0003", the query reports 2 3 3 1 and the body gets
            // three colours and the rows "ab", "bc", "ca". Had libXpm read other numbers, this
            // body would not fit them and the verdicts would differ.
            body = {mine.width, mine.height, mine.ncolors, mine.cpp};
        }
        // PrintToString escapes control characters, so a NUL or carriage return in the prefix
        // shows up in the message.
        std::string label = "round " + std::to_string(round) + ": " + testing::PrintToString(prefix);
        Compare(label, syntax, prefix, body, false);
    }
}

TEST_F(HeaderQueryTest, ReadsNoFurtherThanTheValuesLine) {
    // A valid header followed by bytes libXpm could not parse: the query
    // succeeds although the full read fails.
    std::string path = dir.Path("cut.xpm");
    // The text breaks off inside the first colour string, although the header announces 256
    // colours and 480 rows.
    WriteFileBytes(path, kC3 + "\"640 480 256 2\",\n\"a");
    XpmHeaderValues v;
    // ASSERT rather than EXPECT, because v is not initialised and its fields must not be read
    // unless the query succeeded.
    ASSERT_EQ(ReadXpmHeaderValues(path.c_str(), &v), XpmSuccess);
    EXPECT_EQ(v.width, 640u);
    EXPECT_EQ(v.height, 480u);
    EXPECT_EQ(v.ncolors, 256u);
    EXPECT_EQ(ReadWithLibXpm(path).status, XpmFileInvalid);
}

// Keeps a file that cannot be opened apart from one with bad content, for which Compare requires
// XpmFileInvalid; libXpm is held to the same status.
TEST_F(HeaderQueryTest, MissingFileIsOpenFailed) {
    XpmHeaderValues v;
    EXPECT_EQ(ReadXpmHeaderValues(dir.Path("absent.xpm").c_str(), &v), XpmOpenFailed);
    EXPECT_EQ(ReadWithLibXpm(dir.Path("absent.xpm")).status, XpmOpenFailed);
}

}  // namespace
