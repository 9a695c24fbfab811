// SPDX-License-Identifier: MIT
// The host stand-in end to end: the built xpmconv with the built module on
// the bundled samples, with libXpm as the judge of what each sample holds.
#include "gtest_xpm.h"

#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_files.h"
#include "xpmconv_run.h"

namespace {

const std::string kSamples = std::string(XPMPLUGIN_SOURCE_DIR) + "/samples/";

const char *const kSampleNames[] = {
    "icon.xpm",     "gradient.xpm",          "stripes-xpm2.xpm", "frame-xpm1.xpm",
    "rings.xpm.gz", "crosshair-hotspot.xpm", "keys.xpm",
};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// The colour the module gives one of the colour strings the samples use:
// "None" as black, the three "#" forms (one digit fills the high nibble, four
// digits give their high byte) and the few names the samples spell.
bool SampleColor(const std::string &spec, std::string *rgb) {
    std::string lower;
    for (char c : spec) lower += (char)tolower((unsigned char)c);
    if (lower == "none" || lower == "black") return *rgb = RgbBytes(0, 0, 0), true;
    if (lower == "red") return *rgb = RgbBytes(255, 0, 0), true;
    if (lower == "white") return *rgb = RgbBytes(255, 255, 255), true;
    if (lower == "yellow") return *rgb = RgbBytes(255, 255, 0), true;
    if (lower == "hot pink") return *rgb = RgbBytes(255, 105, 180), true;
    if (spec.empty() || spec[0] != '#') return false;
    size_t digits = (spec.size() - 1) / 3;
    if (spec.size() != 4 && spec.size() != 7 && spec.size() != 13) return false;
    rgb->clear();
    for (size_t channel = 0; channel < 3; channel++) {
        const char *d = spec.c_str() + 1 + channel * digits;
        *rgb += (char)(digits == 1 ? 16 * HexValue(d[0]) : 16 * HexValue(d[0]) + HexValue(d[1]));
    }
    return true;
}

// What libXpm reads from path, as RGB: each entry takes its first colour key
// in the order c, g, g4, m; none_pixels, when given, counts the pixels whose
// key is None.
bool LibXpmImage(const std::string &path, Rgb *image, unsigned *ncolors, unsigned *none_pixels = nullptr) {
    XpmImage xpm;
    if (XpmReadFileToXpmImage(const_cast<char *>(path.c_str()), &xpm, nullptr) != XpmSuccess) {
        ADD_FAILURE() << "libXpm cannot read " << path;
        return false;
    }
    std::vector<std::string> colors;
    bool ok = true;
    for (unsigned i = 0; i < xpm.ncolors; i++) {
        const XpmColor &entry = xpm.colorTable[i];
        const char *key = entry.c_color    ? entry.c_color
                          : entry.g_color  ? entry.g_color
                          : entry.g4_color ? entry.g4_color
                                           : entry.m_color;
        std::string rgb;
        if (!key || !SampleColor(key, &rgb)) {
            ADD_FAILURE() << path << ": colour entry " << i << " is not one this test can judge";
            ok = false;
        }
        colors.push_back(rgb);
    }
    image->width = (int)xpm.width;
    image->height = (int)xpm.height;
    image->pixels.clear();
    if (none_pixels) *none_pixels = 0;
    for (size_t k = 0; ok && k < (size_t)xpm.width * xpm.height; k++) {
        image->pixels += colors[xpm.data[k]];
        const XpmColor &entry = xpm.colorTable[xpm.data[k]];
        const char *key = entry.c_color    ? entry.c_color
                          : entry.g_color  ? entry.g_color
                          : entry.g4_color ? entry.g4_color
                                           : entry.m_color;
        if (none_pixels && strcasecmp(key, "None") == 0) ++*none_pixels;
    }
    *ncolors = xpm.ncolors;
    XpmFreeXpmImage(&xpm);
    return ok;
}

struct SpotCheck {
    const char *sample;
    int x, y;
    int red, green, blue;
};

// Known pixels of the samples, as drawn by tools/make-samples.py.
const SpotCheck kSpotChecks[] = {
    {"icon.xpm", 0, 0, 0, 0, 0},              // None comes out black
    {"icon.xpm", 7, 10, 255, 0, 0},           // red mouth
    {"icon.xpm", 3, 8, 255, 105, 180},        // "Hot Pink", a name with a space
    {"gradient.xpm", 63, 63, 255, 255, 128},  // two characters per pixel
    {"gradient.xpm", 8, 4, 36, 17, 128},
    {"stripes-xpm2.xpm", 1, 0, 240, 0, 0},  // #f00: the digit is the high nibble
    {"stripes-xpm2.xpm", 1, 3, 0, 255, 0},  // #0000ffff0000
    {"frame-xpm1.xpm", 0, 0, 0, 0, 128},
    {"frame-xpm1.xpm", 1, 1, 255, 0, 0},
    {"rings.xpm.gz", 15, 15, 30, 144, 255},  // read through gzip
    {"crosshair-hotspot.xpm", 6, 0, 255, 255, 255},
    {"keys.xpm", 0, 0, 192, 192, 192},  // c before g, g4 and m
    {"keys.xpm", 4, 0, 0, 0, 0},        // m alone
    {"keys.xpm", 12, 0, 64, 64, 64},    // g4 before m
};

TEST(XpmconvTest, SamplesToPpmMatchLibXpm) {
    TempDir dir;
    for (const char *name : kSampleNames) {
        SCOPED_TRACE(name);
        std::string ppm = dir.Path("out.ppm");
        RunResult run = Convert(dir, kSamples + name, ppm);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        Rgb converted, judged;
        unsigned ncolors = 0, none_pixels = 0;
        ASSERT_TRUE(ParsePpm(ReadFileBytes(ppm), &converted));
        ASSERT_TRUE(LibXpmImage(kSamples + name, &judged, &ncolors, &none_pixels));
        // The one note: how many of libXpm's pixels are None, now black.
        std::string note = "xpmconv: note: " + kSamples + name + " has " + std::to_string(none_pixels) +
                           " transparent (None) pixels, black in " + ppm + "\n";
        EXPECT_EQ(run.err == note, none_pixels > 0) << run.err;
        if (none_pixels == 0) {
            EXPECT_EQ(run.err, "");
        }
        EXPECT_EQ(converted.width, judged.width);
        EXPECT_EQ(converted.height, judged.height);
        EXPECT_TRUE(converted.pixels == judged.pixels) << "pixels differ from libXpm's reading";
        for (const SpotCheck &spot : kSpotChecks) {
            if (std::string(spot.sample) != name) continue;
            EXPECT_EQ(PixelAt(converted, spot.x, spot.y), RgbBytes(spot.red, spot.green, spot.blue))
                << "at " << spot.x << "," << spot.y;
        }
    }
}

// XPM -> PNG -> XPM -> PPM gives the pixels of XPM -> PPM, and so does the
// way through PPM and a compressed XPM.
TEST(XpmconvTest, RoundTripsKeepPixels) {
    TempDir dir;
    for (const char *name : kSampleNames) {
        SCOPED_TRACE(name);
        std::string direct = dir.Path("direct.ppm");
        ASSERT_EQ(Convert(dir, kSamples + name, direct).exit_code, 0);
        const std::string expected = ReadFileBytes(direct);

        ASSERT_EQ(Convert(dir, kSamples + name, dir.Path("a.PNG")).exit_code, 0);
        RunResult back = Convert(dir, dir.Path("a.PNG"), dir.Path("b.xpm"));
        ASSERT_EQ(back.exit_code, 0) << back.err;
        ASSERT_EQ(Convert(dir, dir.Path("b.xpm"), dir.Path("c.ppm")).exit_code, 0);
        EXPECT_TRUE(ReadFileBytes(dir.Path("c.ppm")) == expected) << "through PNG";

        ASSERT_EQ(Convert(dir, direct, dir.Path("d.xpm.gz")).exit_code, 0);
        EXPECT_EQ(ReadFileBytes(dir.Path("d.xpm.gz")).substr(0, 2), "\x1f\x8b");
        ASSERT_EQ(Convert(dir, dir.Path("d.xpm.gz"), dir.Path("e.ppm")).exit_code, 0);
        EXPECT_TRUE(ReadFileBytes(dir.Path("e.ppm")) == expected) << "through PPM and gzip";
    }
}

TEST(XpmconvTest, InfoPrintsOneLinePerFile) {
    TempDir dir;
    std::string args = "--module " + Quote(kModule) + " info";
    std::string expected;
    for (const char *name : kSampleNames) {
        Rgb image;
        unsigned ncolors = 0;
        ASSERT_TRUE(LibXpmImage(kSamples + name, &image, &ncolors));
        args += " " + Quote(kSamples + name);
        expected += kSamples + name + ": " + std::to_string(image.width) + "x" +
                    std::to_string(image.height) + ", " + std::to_string(ncolors) + " colours\n";
    }
    std::string single = dir.Path("single.xpm");
    WriteFileBytes(single,
                   "/* XPM */\nstatic char *s[] = {\n\"3 2 1 1\",\n\"a c #123456\",\n"
                   "\"aaa\",\n\"aaa\"};\n");
    args += " " + Quote(single);
    expected += single + ": 3x2, 1 colour\n";
    RunResult run = RunTool(dir, args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
}

struct InputCase {
    const char *name;
    std::string bytes;
    std::string expected;    // RGB bytes of the 2x1 image after the trip through XPM
    bool libnetpbm = false;  // read only through libnetpbm (PPM has a reader of its own)
};

// PNG and netpbm inputs of every kind the readers promise, each 2x1 pixels,
// told by their bytes whatever their names say. Transparent pixels come out
// in the default background, white.
TEST(XpmconvTest, InputsOfEveryKind) {
    const std::string two = RgbBytes(0x12, 0x80, 0xfe) + RgbBytes(0xff, 0x00, 0x7f);
    const std::string white = RgbBytes(0xff, 0xff, 0xff), black = RgbBytes(0, 0, 0);
    const InputCase cases[] = {
        {"rgb8.png", MakePng(2, 1, 8, 2, {two}), two},
        {"rgba8.png", MakePng(2, 1, 8, 6, {std::string("\x12\x80\xfe\xff\xff\x00\x7f\x00", 8)}),
         two.substr(0, 3) + white},
        {"rgb16.png",
         MakePng(2, 1, 16, 2, {std::string("\x12\x12\x80\x80\xfe\xfe\xff\xff\x00\x00\x7f\x7f", 12)}), two},
        {"gray16-alpha.png", MakePng(2, 1, 16, 4, {std::string("\x12\x12\xff\xff\x80\x80\x00\x00", 8)}),
         RgbBytes(0x12, 0x12, 0x12) + white},
        {"gray1.png", MakePng(2, 1, 1, 0, {"\x80"}), RgbBytes(255, 255, 255) + RgbBytes(0, 0, 0)},
        {"palette-trns.png",
         MakePng(2, 1, 2, 3, {"\x40"}, {{"PLTE", two}, {"tRNS", std::string("\x00\xff", 2)}}),
         RgbBytes(0xff, 0x00, 0x7f) + white},
        {"p6-255.ppm", "P6\n2 1\n255\n" + two, two},
        {"p6-65535.ppm",
         "P6 2 1 65535\n" + std::string("\x12\x12\x80\x80\xfe\xfe\xff\xff\x00\x00\x7f\x7f", 12), two},
        {"p3-comments.ppm", "P3\n# made by hand\n2 1 # size\n1000\n200 0 1000\n#\n1000 600 0\n",
         RgbBytes(51, 0, 255) + RgbBytes(255, 153, 0)},
        {"ppm-named.png", std::string("P6\n2 1\n15\n\x05\x00\x0f\x0f\x0f\x00", 16),
         RgbBytes(85, 0, 255) + RgbBytes(255, 255, 0)},
        {"pgm-raw.xpm", std::string("P5\n2 1\n255\n\x12\xf0", 13),
         RgbBytes(0x12, 0x12, 0x12) + RgbBytes(0xf0, 0xf0, 0xf0), true},
        {"pgm-plain-1000.png", "P2 2 1 1000 0 500\n", black + RgbBytes(128, 128, 128), true},
        {"pbm-raw.ppm", std::string("P4\n2 1\n\x40", 8), white + black, true},
        {"pbm-plain", "P1\n# comment\n2 1\n1 0\n", black + white, true},
        {"pam-rgb.pgm",
         "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n" +
             std::string("\x12\x80\xfe\xff\x00\x7f", 6),
         two, true},
        // A PAM's opacity plane is composited like a PNG's alpha.
        {"pam-grey-alpha.xpm.txt",
         "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n" +
             std::string("\x40\xff\x40\x00", 4),
         RgbBytes(0x40, 0x40, 0x40) + white, true},
    };
    TempDir dir;
    for (const InputCase &input : cases) {
        SCOPED_TRACE(input.name);
        std::string path = dir.Path(input.name);
        WriteFileBytes(path, input.bytes);
        RunResult to_xpm = Convert(dir, path, dir.Path("out.xpm"));
        if (input.libnetpbm && !XPMCONV_LIBNETPBM) {
            // The PPM-only reader of builds without libnetpbm names what it met.
            EXPECT_EQ(to_xpm.exit_code, 4);
            EXPECT_NE(to_xpm.err.find("image; this xpmconv reads XPM, PNG and PPM"), std::string::npos)
                << to_xpm.err;
            continue;
        }
        ASSERT_EQ(to_xpm.exit_code, 0) << to_xpm.err;
        Rgb image = PixelsOf(dir, dir.Path("out.xpm"));
        EXPECT_EQ(image.width, 2);
        EXPECT_EQ(image.height, 1);
        EXPECT_TRUE(image.pixels == input.expected);
    }
}

// A colour string that fails where another key of the entry serves is a
// warning: the output is written and the exit code is 0.
TEST(XpmconvTest, ColourWarningStillWritesOutput) {
    TempDir dir;
    std::string in = dir.Path("warn.xpm");
    WriteFileBytes(in,
                   "/* XPM */\nstatic char *w[] = {\n\"2 1 2 1\",\n\"a c #12 m #0000FF\",\n"
                   "\"b c #00FF00\",\n\"ab\"};\n");
    RunResult run = Convert(dir, in, dir.Path("warn.ppm"));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.err.find("warning: " + in), std::string::npos) << run.err;
    Rgb image;
    ASSERT_TRUE(ParsePpm(ReadFileBytes(dir.Path("warn.ppm")), &image));
    EXPECT_TRUE(image.pixels == RgbBytes(0, 0, 255) + RgbBytes(0, 255, 0));
}

struct ErrorCase {
    const char *what;
    std::string args;
    int exit_code;
    std::string message;  // expected in the one stderr line
    std::string output;   // must not exist afterwards ("" for none)
};

// One code for each kind of wrong, whoever noticed it (--help's table): 3 an
// input that cannot be read, 4 its data, 5 an output, 6 memory.
TEST(XpmconvTest, ErrorsGiveTheirExitCodeAndOneLine) {
    TempDir dir;
    const std::string module = "--module " + Quote(kModule) + " ";
    const std::string sample = Quote(kSamples + "icon.xpm");
    std::string png = dir.Path("good.png");
    ASSERT_EQ(Convert(dir, kSamples + "icon.xpm", png).exit_code, 0);
    WriteFileBytes(dir.Path("bad.xpm"), "hello, world\n");
    // Header and values line are fine, the pixel rows are missing.
    WriteFileBytes(dir.Path("cut.xpm"), "/* XPM */\nstatic char *c[] = {\n\"4 4 1 1\",\n\"a c #ff0000\",\n");
    WriteGzipFile(dir.Path("whole.gz"), ReadFileBytes(kSamples + "icon.xpm"));
    WriteFileBytes(dir.Path("cut.gz"), ReadFileBytes(dir.Path("whole.gz")).substr(0, 100));
    // Whole files whose header declares more than they hold.
    std::string icon = ReadFileBytes(kSamples + "icon.xpm");
    std::string taller = icon, wider = icon;
    taller.replace(taller.find("\"16 16 6 1\""), 11, "\"640 640 6 1\"");
    wider.replace(wider.find("\"16 16 6 1\""), 11, "\"17 16 6 1\"");
    WriteFileBytes(dir.Path("taller.xpm"), taller);
    WriteFileBytes(dir.Path("wider.xpm"), wider);
    WriteFileBytes(dir.Path("fewer.xpm"), "! XPM2\n2 3 1 1\na c red\naa\naa\n");
    // All there, but a pixel of no colour entry.
    WriteFileBytes(dir.Path("unknown.xpm"),
                   "/* XPM */\nstatic char *u[] = {\n\"2 1 1 1\",\n\"a c #ff0000\",\n\"ab\"};\n");
    WriteFileBytes(dir.Path("nocolour.xpm"),
                   "/* XPM */\nstatic char *n[] = {\n\"1 1 1 1\",\n\"a c #12\",\n\"a\"};\n");
    WriteFileBytes(dir.Path("cut.png"), ReadFileBytes(png).substr(0, 60));
    std::string crc = ReadFileBytes(png);
    crc[29] ^= 0x55;  // IHDR's CRC
    WriteFileBytes(dir.Path("crc.png"), crc);
    // Headers that ask for more memory than any machine has, over files
    // that hold a pixel or two: the module's full read runs out of memory,
    // and xpmconv's buffer would not fit in the address space, but what is
    // wrong is the data.
    WriteFileBytes(dir.Path("colours.xpm"),
                   "/* XPM */\nstatic char *h[] = {\n\"2 1 4000000000 1\",\n\"a c red\",\n\"aa\"};\n");
    WriteFileBytes(
        dir.Path("pixels.xpm"),
        "/* XPM */\nstatic char *h[] = {\n\"4294967295 4294967295 1 1\",\n\"a c red\",\n\"a\"};\n");
    const std::string out_png = dir.Path("out.png");
    const std::string out_xpm = dir.Path("out.xpm");
    const ErrorCase cases[] = {
        {"missing XPM", module + Quote(dir.Path("missing.xpm")) + " " + Quote(out_png), 3,
         "cannot open " + dir.Path("missing.xpm") + ": No such file or directory", out_png},
        {"missing PNG", module + Quote(dir.Path("missing.png")) + " " + Quote(out_xpm), 3,
         "cannot open " + dir.Path("missing.png") + ": No such file or directory", out_xpm},
        {"input is a folder", module + Quote(dir.path) + " " + Quote(out_xpm), 3,
         "cannot read " + dir.path + ": Is a directory", out_xpm},
        {"not XPM", module + Quote(dir.Path("bad.xpm")) + " " + Quote(out_png), 4, "is not a valid XPM file",
         out_png},
        {"pixels cut short", module + Quote(dir.Path("cut.xpm")) + " " + Quote(out_png), 4,
         dir.Path("cut.xpm") + " is cut off: it declares 4 \u00d7 4 pixels but holds 0 rows\n", out_png},
        {"gzip data cut short", module + Quote(dir.Path("cut.gz")) + " " + Quote(out_png), 4,
         dir.Path("cut.gz") + " is cut off: its gzip data ends too soon\n", out_png},
        {"more rows declared", module + Quote(dir.Path("taller.xpm")) + " " + Quote(out_png), 4,
         dir.Path("taller.xpm") + " declares 640 \u00d7 640 pixels but holds 16 rows of 16 pixels\n",
         out_png},
        {"a wider row declared", module + Quote(dir.Path("wider.xpm")) + " " + Quote(out_png), 4,
         dir.Path("wider.xpm") + " declares 17 \u00d7 16 pixels but its row 1 holds 16 pixels\n", out_png},
        {"XPM 2 with fewer rows", module + Quote(dir.Path("fewer.xpm")) + " " + Quote(out_png), 4,
         dir.Path("fewer.xpm") + " declares 2 \u00d7 3 pixels but holds 2 rows\n", out_png},
        {"a pixel of no entry", module + Quote(dir.Path("unknown.xpm")) + " " + Quote(out_png), 4,
         "is not a valid XPM file: libXpm refused what follows its header, or the file changed while it was "
         "read",
         out_png},
        {"no usable colour", module + Quote(dir.Path("nocolour.xpm")) + " " + Quote(out_png), 4,
         "has a colour entry with no usable colour", out_png},
        {"bad module path",
         "--module " + Quote(dir.Path("nonexistent.so")) + " " + sample + " " + Quote(out_png), 2,
         "cannot load the module", out_png},
        {"unknown output extension", module + sample + " " + Quote(dir.Path("out.gif")), 1,
         "cannot tell the output format", dir.Path("out.gif")},
        {"JPEG output", module + Quote(png) + " " + Quote(dir.Path("out.jpg")), 1,
         "cannot tell the output format of " + dir.Path("out.jpg"), dir.Path("out.jpg")},
        {"unknown --to", module + "--to gif " + sample + " " + Quote(out_png), 1,
         "unknown format gif for --to", out_png},
        {"unknown option", "--frobnicate " + sample + " " + Quote(out_png), 1, "unknown option", out_png},
        {"one file only", module + sample, 1, "expected an input and an output file", ""},
        {"bad --jobs", module + "-j 0 " + sample + " " + Quote(out_png), 1, "--jobs needs a number", out_png},
        {"cut-off PNG", module + Quote(dir.Path("cut.png")) + " " + Quote(out_xpm), 4,
         dir.Path("cut.png") + " is a cut-off PNG file: it ends before its image does\n", out_xpm},
        {"damaged PNG", module + Quote(dir.Path("crc.png")) + " " + Quote(out_xpm), 4,
         dir.Path("crc.png") + " is a damaged PNG file (libpng: IHDR: CRC error)\n", out_xpm},
        {"a colour table beyond the file", module + Quote(dir.Path("colours.xpm")) + " " + Quote(out_png), 4,
         dir.Path("colours.xpm") + " declares 4,000,000,000 colours but holds only 2 strings for colours and "
                                   "pixels\n",
         out_png},
        {"pixels beyond the file", module + Quote(dir.Path("pixels.xpm")) + " " + Quote(out_png), 4,
         dir.Path("pixels.xpm") + " declares 4,294,967,295 \u00d7 4,294,967,295 pixels but holds 1 row of 1 "
                                  "pixel\n",
         out_png},
        {"PNG output directory missing", module + sample + " " + Quote(dir.Path("no/such/dir/out.png")), 5,
         "cannot create " + dir.Path("no/such/dir/out.png") + ": No such file or directory", ""},
        {"XPM output directory missing", module + Quote(png) + " " + Quote(dir.Path("no/such/dir/out.xpm")),
         5, "cannot create " + dir.Path("no/such/dir/out.xpm") + ": No such file or directory", ""},
        {"info on a missing file", module + "info " + Quote(dir.Path("missing.xpm")), 3,
         "cannot open " + dir.Path("missing.xpm") + ": No such file or directory", ""},
        {"info on a bad file", module + "info " + Quote(dir.Path("bad.xpm")), 4, "is not a valid XPM file",
         ""},
        {"info on a cut-off file", module + "info " + Quote(dir.Path("cut.gz")), 4,
         dir.Path("cut.gz") + " is cut off: its gzip data ends too soon\n", ""},
        {"info on a PNG", module + "info " + Quote(png), 4,
         png + " is a PNG image; info reports the header of XPM files only", ""},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.what);
        RunResult run = RunTool(dir, c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.compare(0, 9, "xpmconv: "), 0) << run.err;
        // Only a full read of a file that others can write may blame a change.
        if (c.message.find("changed") == std::string::npos) {
            EXPECT_EQ(run.err.find("changed"), std::string::npos) << run.err;
        }
        EXPECT_EQ(run.out, "");
        if (!c.output.empty()) {
            EXPECT_FALSE(FileExists(c.output));
        }
    }
}

// The command line as users write it: each option's long, short and "="
// forms, options after the operands (whatever POSIXLY_CORRECT says) and
// after "--", the value of an option taken even when it looks like one, and
// what getopt_long would take but xpmconv refuses: abbreviated long names,
// several short options in one argument, a value for an option without one.
TEST(XpmconvTest, CommandLineForms) {
    TempDir dir;
    const std::string module = Quote(kModule);
    const std::string sample = Quote(kSamples + "icon.xpm");
    const std::string info = kSamples + "icon.xpm: 16x16, 6 colours\n";
    const std::string nowhere = dir.Path("no/where");
    const std::string in_dir = "cd " + Quote(dir.path) + " && ";
    const std::string no_folder = "xpmconv: cannot create the output folder " + nowhere + ": its parent " +
                                  dir.Path("no") + " does not exist (xpmconv makes the last folder only)\n";
    auto usage = [](const std::string &message) {
        return "xpmconv: " + message + "\nTry 'xpmconv --help' for more information.\n";
    };
    const struct {
        std::string args;
        int exit_code;
        std::string err;  // all of standard error
        std::string out;  // all of standard output, or its start with begins
        bool begins;
        std::string prefix;  // before the command
    } cases[] = {
        {"--help extra words", 0, "", "Usage:\n", true, ""},
        {"--version --help", 0, "", "Usage:\n", true, ""},
        {"-q --version", 0, "", "xpmconv ", true, ""},
        {"--help --frob", 1, usage("unknown option --frob"), "", false, ""},
        {"--help -j 0", 1, usage("--jobs needs a number from 1 to 1024"), "", false, ""},
        {"info " + sample + " --module " + module, 0, "", info, false, ""},
        {"info " + sample + " --module " + module, 0, "", info, false, "POSIXLY_CORRECT=1 "},
        {"info --module=" + module + " " + sample, 0, "", info, false, ""},
        {"--module " + Quote(nowhere) + " --module " + module + " info " + sample, 0, "", info, false, ""},
        {"--module " + module + " -- info " + sample, 0, "", info, false, ""},
        {"--module " + module + " info - <" + sample, 0, "", "-: 16x16, 6 colours\n", false, ""},
        {"--module " + module + " info -- --help", 3,
         "xpmconv: cannot open --help: No such file or directory\n", "", false, ""},
        {"--quiet -q info --module " + module + " " + sample, 0, "", info, false, ""},
        {"--ver", 1, usage("unknown option --ver"), "", false, ""},
        {"--he", 1, usage("unknown option --he"), "", false, ""},
        {"--mod " + module + " info " + sample, 1, usage("unknown option --mod"), "", false, ""},
        {"--dir=" + Quote(dir.path) + " --to ppm " + sample, 1, usage("unknown option --dir=" + dir.path), "",
         false, ""},
        {"--help=yes", 1, usage("unknown option --help=yes"), "", false, ""},
        {"--quiet=1 info " + sample, 1, usage("unknown option --quiet=1"), "", false, ""},
        {"-qh", 1, usage("unknown option -qh"), "", false, ""},
        {"-hq", 1, usage("unknown option -hq"), "", false, ""},
        {"-qq info " + sample, 1, usage("unknown option -qq"), "", false, ""},
        {"-qj4 " + sample + " out.ppm", 1, usage("unknown option -qj4"), "", false, ""},
        {"-x --help", 1, usage("unknown option -x"), "", false, ""},
        {"--- --help", 1, usage("unknown option ---"), "", false, ""},
        {"--to", 1, usage("--to needs a value"), "", false, ""},
        {"--to= " + sample + " -", 1, usage("--to needs a value"), "", false, ""},
        {"info " + sample + " -d", 1, usage("--directory needs a value"), "", false, ""},
        {"--directory=", 1, usage("--directory needs a value"), "", false, ""},
        {"-j", 1, usage("--jobs needs a value"), "", false, ""},
        {"-j '' info " + sample, 1, usage("--jobs needs a value"), "", false, ""},
        {"--background", 1, usage("--background needs a value"), "", false, ""},
        {"--module", 1, usage("--module needs a value"), "", false, ""},
        {"-j=4 info " + sample, 1, usage("--jobs needs a number from 1 to 1024"), "", false, ""},
        {"--jobs=1025 info " + sample, 1, usage("--jobs needs a number from 1 to 1024"), "", false, ""},
        {"-j 2 -j 0 info " + sample, 1, usage("--jobs needs a number from 1 to 1024"), "", false, ""},
        {"--module " + module + " -j4 --jobs=1 -j 1024 info " + sample, 0, "", info, false, ""},
        {"--module " + module + " --to ppm -d" + Quote(nowhere) + " " + sample, 5, no_folder, "", false, ""},
        {"--module " + module + " --to=ppm --directory " + Quote(nowhere) + " " + sample, 5, no_folder, "",
         false, ""},
        {"--module " + module + " -q -d --help --to ppm " + sample, 0, "", "", false, in_dir},
        {"--module " + module + " -q --to ppm -d -- " + sample, 0, "", "", false, in_dir},
        {"--module " + module + " -", 1, usage("expected an input and an output file"), "", false, ""},
        {"-- --help", 1, usage("expected an input and an output file"), "", false, ""},
        {"--to ppm " + sample + " -- -q -", 1, usage("several inputs need -d DIR and --to FORMAT"), "", false,
         ""},
        // An empty argument (an unset variable) names no file, not standard
        // output nor a missing file.
        {"--module " + module + " '' out.ppm", 1, usage("an empty argument names no input file"), "", false,
         ""},
        {"--module " + module + " info " + sample + " ''", 1, usage("an empty argument names no input file"),
         "", false, ""},
        {"--module " + module + " --to png " + sample + " ''", 1,
         usage("an empty argument names no output file"), "", false, ""},
        {"--module " + module + " --to png -d " + Quote(dir.path) + " " + sample + " ''", 1,
         usage("an empty argument names no input file"), "", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.prefix + c.args);
        RunResult run = RunTool(dir, c.args, c.prefix);
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(run.err, c.err);
        if (c.begins) {
            EXPECT_EQ(run.out.compare(0, c.out.size(), c.out), 0) << run.out;
        } else {
            EXPECT_EQ(run.out, c.out);
        }
    }
    // The values of -d that look like options named the folders made.
    EXPECT_TRUE(FileExists(dir.Path("--help/icon.ppm")));
    EXPECT_TRUE(FileExists(dir.Path("--/icon.ppm")));
}

// A file that holds all it declares, more than xpmconv may have: out of
// memory (6), not damaged. The address space is limited for xpmconv alone,
// which AddressSanitizer's shadow memory would not fit in.
TEST(XpmconvTest, OutOfMemoryIsItsOwnExitCode) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
    TempDir dir;
    const int side = 6000;
    std::string text = "/* XPM */\nstatic char *m[] = {\n\"" + std::to_string(side) + " " +
                       std::to_string(side) + " 1 1\",\n\"a c red\",\n";
    const std::string row = "\"" + std::string(side, 'a') + "\",\n";
    text.reserve(text.size() + (size_t)side * row.size() + 4);
    for (int y = 0; y < side; y++) text += row;
    text += "};\n";
    std::string path = dir.Path("large.xpm.gz");
    WriteGzipFile(path, text);
    // 200 MB: less than the pixels (108 MB) and libXpm's index of them
    // (144 MB) together.
    RunResult run =
        RunTool(dir, ModuleArg() + Quote(path) + " " + Quote(dir.Path("large.ppm")), "ulimit -v 200000; ");
    EXPECT_EQ(run.exit_code, 6) << run.err;
    EXPECT_EQ(run.err.compare(0, 9, "xpmconv: "), 0) << run.err;
    EXPECT_NE(run.err.find("not enough memory"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("declares"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(FileExists(dir.Path("large.ppm")));
}

// Without --module the environment variable comes first, then the module
// in xpmconv's own place; --module overrides both. Both name a path.
TEST(XpmconvTest, ModuleSearchOrder) {
    TempDir dir;
    const std::string sample = Quote(kSamples + "icon.xpm");
    const std::string bad = "XPMCONV_MODULE=" + Quote(dir.Path("nonexistent.so")) + " ";
    EXPECT_EQ(RunTool(dir, "info " + sample, "env -u XPMCONV_MODULE ").exit_code, 0);
    EXPECT_EQ(RunTool(dir, "info " + sample, "XPMCONV_MODULE=" + Quote(kModule) + " ").exit_code, 0);
    RunResult from_environment = RunTool(dir, "info " + sample, bad);
    EXPECT_EQ(from_environment.exit_code, 2);
    EXPECT_NE(from_environment.err.find(dir.Path("nonexistent.so")), std::string::npos);
    EXPECT_EQ(RunTool(dir, "--module " + Quote(kModule) + " info " + sample, bad).exit_code, 0);

    // A bare name is a file in the current folder, as any other file name
    // on the command line, never one the loader finds in its own places.
    ASSERT_EQ(system(("cp " + Quote(kModule) + " " + Quote(dir.Path("mod.so"))).c_str()), 0);
    const std::string in_dir = "cd " + Quote(dir.path) + " && ";
    EXPECT_EQ(RunTool(dir, "--module mod.so info " + sample, in_dir).exit_code, 0);
    EXPECT_EQ(RunTool(dir, "info " + sample, in_dir + "XPMCONV_MODULE=mod.so ").exit_code, 0);
    RunResult elsewhere = RunTool(dir, "--module mod.so info " + sample);
    EXPECT_EQ(elsewhere.exit_code, 2);
    EXPECT_EQ(elsewhere.err.find("xpmconv: cannot load the module ./mod.so: "), 0u) << elsewhere.err;
    RunResult library = RunTool(dir, "--module libc.so.6 info " + sample, in_dir);
    EXPECT_EQ(library.exit_code, 2);
    EXPECT_EQ(library.err.find("xpmconv: cannot load the module ./libc.so.6: "), 0u) << library.err;
}

// The built xpmconv finds the module through its own place alone, the
// build tree's lib/xpmplugin/ as an installed tree's: a copy elsewhere
// knows no path of the build tree, in its code, its --help or its search.
TEST(XpmconvTest, NoBuildTreePathInXpmconv) {
    TempDir dir;
    const std::string build = kModule.substr(0, kModule.rfind('/'));
    const std::string code =
        CommandOutput("objcopy --strip-debug " + Quote(kTool) + " " + Quote(dir.Path("code")) +
                      " && strings " + Quote(dir.Path("code")));
    ASSERT_NE(code.find("xpmconv"), std::string::npos);
    EXPECT_EQ(code.find(build), std::string::npos) << "xpmconv holds " << build;

    ASSERT_EQ(system(("mkdir -p " + Quote(dir.Path("bin")) + " && cp " + Quote(kTool) + " " +
                      Quote(dir.Path("bin/xpmconv")))
                         .c_str()),
              0);
    auto run_copy = [&dir](const std::string &args) {
        std::string command = "env -u XPMCONV_MODULE " + Quote(dir.Path("bin/xpmconv")) + " " + args + " >" +
                              Quote(dir.Path("out.txt")) + " 2>" + Quote(dir.Path("err.txt"));
        int status = system(command.c_str());
        return RunResult{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFileBytes(dir.Path("out.txt")),
                         ReadFileBytes(dir.Path("err.txt"))};
    };
    const std::string place = dir.Path("bin/../lib/xpmplugin/libxpmplugin.so");
    RunResult help = run_copy("--help");
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.find(build), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("\n       " + place + "\n"), std::string::npos) << help.out;
    const std::string sample = Quote(kSamples + "icon.xpm");
    RunResult alone = run_copy("info " + sample);
    EXPECT_EQ(alone.exit_code, 2);
    EXPECT_EQ(alone.err, "xpmconv: no module found (looked for " + place +
                             "); name one with --module PATH or XPMCONV_MODULE\n");
    ASSERT_EQ(system(("mkdir -p " + Quote(dir.Path("lib/xpmplugin")) + " && cp " + Quote(kModule) + " " +
                      Quote(dir.Path("lib/xpmplugin/libxpmplugin.so")))
                         .c_str()),
              0);
    RunResult found = run_copy("info " + sample);
    EXPECT_EQ(found.exit_code, 0) << found.err;
    EXPECT_EQ(found.out, kSamples + "icon.xpm: 16x16, 6 colours\n");
}

}  // namespace
