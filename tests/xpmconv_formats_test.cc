// SPDX-License-Identifier: MIT
// xpmconv's formats, through the built binary: inputs told by their bytes,
// outputs by their name or --to, transparency over the background, and the
// notes on transparent XPM pixels and on files that common readers cannot
// open.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_files.h"
#include "xpmconv_run.h"

namespace {

const bool kLibNetpbm = XPMCONV_LIBNETPBM;

// 2x2: red, white / black, grey 0x80.
const char *const kFourColours =
    "/* XPM */\nstatic char *f[] = {\n\"2 2 4 1\",\n\"r c #ff0000\",\n\"w c #ffffff\",\n\"k c #000000\",\n"
    "\"g c #808080\",\n\"rw\",\n\"kg\"};\n";

// Writes bytes to path and converts it to out.
RunResult WriteAndConvert(const TempDir &dir, const std::string &path, const std::string &bytes,
                          const std::string &out) {
    WriteFileBytes(path, bytes);
    return Convert(dir, path, out);
}

// What xpmconv cannot read is named; info tells the same by the same bytes,
// in the same words and with the same exit code (4: the data).
TEST(XpmconvFormatsTest, UnreadableInputsAreNamed) {
    TempDir dir;
    const struct {
        const char *name;
        std::string bytes;
        const char *message;
    } cases[] = {
        {"photo.xpm", std::string("\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11),
         "is a JPEG image; xpmconv reads XPM, PNG and"},
        {"anim.png", "GIF89a\x01\x00\x01\x00", "is a GIF image"},
        {"scan.ppm", std::string("II*\x00\x08\x00\x00\x00", 8), "is a TIFF image"},
        {"empty.xpm", "", "is empty"},
    };
    for (const auto &input : cases) {
        SCOPED_TRACE(input.name);
        std::string path = dir.Path(input.name);
        RunResult run = WriteAndConvert(dir, path, input.bytes, dir.Path("out.png"));
        EXPECT_EQ(run.exit_code, 4);
        EXPECT_NE(run.err.find(path + " " + input.message), std::string::npos) << run.err;
        EXPECT_FALSE(FileExists(dir.Path("out.png")));
        RunResult info = RunTool(dir, ModuleArg() + "info " + Quote(path));
        EXPECT_EQ(info.exit_code, run.exit_code);
        EXPECT_EQ(info.err, run.err);
        EXPECT_EQ(info.out, "");
    }
}

// Compressed XPM data is told by its bytes, as every input is, under any
// name, and plain XPM under a compressed name is plain: the module, which
// goes by the name, reads a private copy named after the bytes. info reads
// the same.
TEST(XpmconvFormatsTest, CompressedDataUnderAnyName) {
    TempDir dir;
    std::string xpm = dir.Path("four.xpm");
    WriteFileBytes(xpm, kFourColours);
    const Rgb plain = PixelsOf(dir, xpm);
    ASSERT_EQ(plain.width, 2);
    WriteGzipFile(dir.Path("four.gz-data"), kFourColours);
    const std::string gzip = ReadFileBytes(dir.Path("four.gz-data"));
    const std::string lzw = CommandOutput("compress -c " + Quote(xpm));
    ASSERT_EQ(lzw.substr(0, 2), "\x1f\x9d");
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"four.xpm.zip", gzip}, {"four", gzip},   {"four.xpm.gz", gzip},          {"four.Z.bin", lzw},
        {"four.xpm.Z", lzw},    {"four.gz", lzw}, {"plain.xpm.gz", kFourColours}, {"plain.Z", kFourColours},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.Path(c.name);
        RunResult run = WriteAndConvert(dir, path, c.bytes, dir.Path("out.ppm"));
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        Rgb read;
        ASSERT_TRUE(ParsePpm(ReadFileBytes(dir.Path("out.ppm")), &read));
        EXPECT_TRUE(read.pixels == plain.pixels);
        RunResult info = RunTool(dir, ModuleArg() + "info " + Quote(path));
        EXPECT_EQ(info.exit_code, 0) << info.err;
        EXPECT_EQ(info.out, path + ": 2x2, 4 colours\n");
        EXPECT_EQ(info.err, "");
        // The input is left as it was.
        EXPECT_TRUE(ReadFileBytes(path) == c.bytes);
    }
}

// The output format comes from --to or the output's name; PGM and PBM keep
// the luminance (BT.601) and its half-brightness threshold, PNM the fewest
// tones that hold the image, and a note says what a colour image lost.
TEST(XpmconvFormatsTest, OutputFormatsByNameAndTo) {
    TempDir dir;
    std::string xpm = dir.Path("four.xpm");
    WriteFileBytes(xpm, kFourColours);
    std::string bw = dir.Path("bw.xpm");
    WriteFileBytes(
        bw, "/* XPM */\nstatic char *b[] = {\n\"2 1 2 1\",\n\"k c black\",\n\"w c white\",\n\"kw\"};\n");
    std::string grey = dir.Path("grey.xpm");
    WriteFileBytes(
        grey, "/* XPM */\nstatic char *g[] = {\n\"2 1 2 1\",\n\"k c black\",\n\"g c gray50\",\n\"kg\"};\n");
    const std::string pam_header = "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n";
    const std::string four_rgb =
        RgbBytes(255, 0, 0) + RgbBytes(255, 255, 255) + RgbBytes(0, 0, 0) + RgbBytes(128, 128, 128);
    const struct {
        std::string input;
        std::string args;    // options before the input
        const char *output;  // file name in dir
        std::string head;    // the output's first bytes
        std::string raster;  // the output's last bytes ("" for any)
        const char *note;    // expected in a note, or null for none
    } cases[] = {
        {xpm, "", "a.ppm", "P6\n2 2\n255\n", four_rgb, nullptr},
        {xpm, "", "a.PGM", "P5\n2 2\n255\n", std::string("\x4c\xff\x00\x80", 4), "the colours became grey"},
        {xpm, "", "a.pbm", "P4\n2 2\n", std::string("\x80\x80", 2), "a bitmap format"},
        {xpm, "", "a.pam", pam_header, four_rgb, nullptr},
        {xpm, "", "a.pnm", "P6\n2 2\n255\n", four_rgb, nullptr},
        {grey, "", "g.pnm", "P5\n2 1\n255\n", std::string("\x00\x7f", 2), nullptr},
        {bw, "", "b.pnm", "P4\n2 1\n", std::string("\x80", 1), nullptr},
        {xpm, "--to png ", "a.data", "\x89PNG\r\n\x1a\n", "", nullptr},
        {xpm, "", "a.xpm.Z", "\x1f\x9d", "", nullptr},
        // libXpm compresses by the name, whatever --to says.
        {xpm, "--to xpm ", "a.Z", "\x1f\x9d", "", nullptr},
        {xpm, "--quiet ", "q.pgm", "P5\n2 2\n255\n", "", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        // A build without libnetpbm writes PPM alone (checked below).
        if (!kLibNetpbm && c.head[0] == 'P' && c.head[1] != '6') continue;
        RunResult run = RunTool(dir, ModuleArg() + c.args + Quote(c.input) + " " + Quote(dir.Path(c.output)));
        ASSERT_EQ(run.exit_code, 0) << run.err;
        std::string bytes = ReadFileBytes(dir.Path(c.output));
        EXPECT_EQ(bytes.compare(0, c.head.size(), c.head), 0) << bytes.substr(0, 20);
        if (!c.raster.empty()) {
            EXPECT_EQ(bytes.size(), c.head.size() + c.raster.size());
            EXPECT_TRUE(bytes.size() >= c.raster.size() &&
                        bytes.compare(bytes.size() - c.raster.size(), c.raster.size(), c.raster) == 0);
        }
        if (c.note) {
            EXPECT_NE(run.err.find(std::string("xpmconv: note: ") + dir.Path(c.output)), std::string::npos);
            EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, "");
        }
    }
    if (!kLibNetpbm) {
        RunResult run = Convert(dir, xpm, dir.Path("refused.pgm"));
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find("this xpmconv writes only PPM of the netpbm formats"), std::string::npos);
    }
}

// Transparent pixels of a PNG or PAM take the background: white, a #rrggbb
// or a colour name of XPM; the partly transparent ones match ImageMagick's
// flattening to within rounding.
TEST(XpmconvFormatsTest, TransparencyOverTheBackground) {
    TempDir dir;
    // Opaque red, transparent green, blue at about a quarter, white at half.
    std::string png = dir.Path("alpha.png");
    WriteFileBytes(png, MakePng(4, 1, 8, 6,
                                {std::string("\xff\x00\x00\xff\x00\xff\x00\x00\x00\x00\xff\x40"
                                             "\xff\xff\xff\x80",
                                             16)}));
    const struct {
        std::string option;
        std::string magick;  // ImageMagick's -background
        std::string transparent;
    } cases[] = {
        {"", "white", RgbBytes(255, 255, 255)},
        {"--background '#102030' ", "#102030", RgbBytes(0x10, 0x20, 0x30)},
        {"--background 'hot pink' ", "#ff69b4", RgbBytes(255, 105, 180)},
        {"--background=DarkGreen ", "#00562d", RgbBytes(0, 86, 45)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.option);
        Rgb ours = PixelsOf(dir, png, c.option);
        ASSERT_EQ(ours.width, 4);
        EXPECT_EQ(PixelAt(ours, 0, 0), RgbBytes(255, 0, 0));
        EXPECT_EQ(PixelAt(ours, 1, 0), c.transparent);
        std::string magick = CommandOutput("convert " + Quote(png) + " -background " + Quote(c.magick) +
                                           " -flatten -depth 8 rgb:-");
        ASSERT_EQ(magick.size(), 12u);
        for (size_t i = 0; i < 12; i++) {
            EXPECT_LE(abs((int)(unsigned char)magick[i] - (int)(unsigned char)ours.pixels[i]), 1)
                << "byte " << i;
        }
    }
    // A PAM's opacity plane goes the same way.
    if (kLibNetpbm) {
        std::string pam = dir.Path("alpha.pam");
        WriteFileBytes(pam, "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
                                std::string("\xff\x00\x00\x00", 4));
        EXPECT_EQ(PixelsOf(dir, pam, "--background '#010203' ").pixels, RgbBytes(1, 2, 3));
    }
    // None in an XPM file is the module's: black, whatever the background.
    std::string none = dir.Path("none.xpm");
    WriteFileBytes(none, "/* XPM */\nstatic char *n[] = {\n\"1 1 1 1\",\n\"a c None\",\n\"a\"};\n");
    EXPECT_EQ(PixelsOf(dir, none, "--background white ").pixels, RgbBytes(0, 0, 0));

    for (const char *bad : {"whte", "#fff", "None", "red\"", "#12345g"}) {
        SCOPED_TRACE(bad);
        RunResult run = RunTool(dir, ModuleArg() + "--background " + Quote(bad) + " " + Quote(png) + " " +
                                         Quote(dir.Path("bad.ppm")));
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find("xpmconv: --background"), std::string::npos) << run.err;
        EXPECT_FALSE(FileExists(dir.Path("bad.ppm")));
    }
}

// An XPM input's None pixels come out black, and a short note says how many
// there were (why is in --help, not in every note of a batch): None is the
// first key of its entry in the module's order (c, g, g4, m), in any letter
// case, and real black is not counted. The exit code stays 0; --quiet drops
// the note.
TEST(XpmconvFormatsTest, TransparentXpmPixelsAreNoted) {
    TempDir dir;
    const std::string black = RgbBytes(0, 0, 0);
    const struct {
        const char *name;
        std::string colours;  // the entries of codes n, k, w
        const char *count;    // in the note; null for no note
    } cases[] = {
        {"c-none.xpm", "\"n c None\",\n\"k c black\",\n\"w c white\",\n", "3 transparent (None) pixels"},
        {"g4-none.xpm", "\"n g4 NONE m white\",\n\"k c #000000\",\n\"w c white\",\n",
         "3 transparent (None) pixels"},
        {"m-none-after-c.xpm", "\"n c black m None\",\n\"k c black\",\n\"w c white\",\n", nullptr},
        {"none-and-none.xpm", "\"n c none\",\n\"k c None\",\n\"w c white\",\n",
         "4 transparent (None) pixels"},
        {"one-none.xpm", "\"n c white\",\n\"k c None\",\n\"w c white\",\n", "1 transparent (None) pixel"},
        {"black-only.xpm", "\"n c black\",\n\"k c black\",\n\"w c white\",\n", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // 5x1: n n k w n.
        std::string path = dir.Path(c.name);
        WriteFileBytes(path, "/* XPM */\nstatic char *t[] = {\n\"5 1 3 1\",\n" + c.colours + "\"nnkwn\"};\n");
        std::string out = dir.Path("out.png");
        RunResult run = Convert(dir, path, out);
        EXPECT_EQ(run.exit_code, 0);
        if (c.count) {
            EXPECT_EQ(run.err, "xpmconv: note: " + path + " has " + c.count + ", black in " + out + "\n");
        } else {
            EXPECT_EQ(run.err, "");
        }
        RunResult quiet = RunTool(dir, ModuleArg() + "-q " + Quote(path) + " " + Quote(out));
        EXPECT_EQ(quiet.exit_code, 0);
        EXPECT_EQ(quiet.err, "");
    }
    // XPM 2 and XPM 1 spell None as XPM 3 does.
    const struct {
        const char *name;
        std::string text;
    } syntaxes[] = {
        {"xpm2.xpm", "! XPM2\n3 1 2 1\na c NONE\nb c red\naba\n"},
        {"xpm1.xpm",
         "#define x_format 1\n#define x_width 3\n#define x_height 1\n#define x_ncolors 2\n"
         "#define x_chars_per_pixel 1\nstatic char * x_colors[] = {\n\"a\" , \"None\",\n\"b\" , "
         "\"#ff0000\"\n} ;\n"
         "static char * x_pixels[] = {\n\"aba\"\n} ;\n"},
    };
    for (const auto &syntax : syntaxes) {
        std::string path = dir.Path(syntax.name);
        WriteFileBytes(path, syntax.text);
        RunResult run = Convert(dir, path, dir.Path("out.ppm"));
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err.find("xpmconv: note: " + path + " has 2 transparent (None) pixels"), 0u) << run.err;
    }
    // The count is of the file as libXpm reads it, compressed too.
    std::string gzip = dir.Path("many.xpm.gz");
    WriteGzipFile(gzip, "/* XPM */\nstatic char *t[] = {\n\"1000 2 2 1\",\n\"a c None\",\n\"b c red\",\n\"" +
                            std::string(1000, 'a') + "\",\n\"" + std::string(999, 'b') + "a\"};\n");
    RunResult many = Convert(dir, gzip, dir.Path("many.ppm"));
    EXPECT_EQ(many.exit_code, 0);
    EXPECT_EQ(many.err, "xpmconv: note: " + gzip + " has 1,001 transparent (None) pixels, black in " +
                            dir.Path("many.ppm") + "\n");
    // PNG alpha goes over the background: nothing to note.
    std::string png = dir.Path("alpha.png");
    WriteFileBytes(png, MakePng(1, 1, 8, 6, {std::string("\0\0\0\0", 4)}));
    EXPECT_EQ(Convert(dir, png, dir.Path("alpha.xpm")).err, "");
    EXPECT_EQ(Convert(dir, dir.Path("alpha.xpm"), dir.Path("alpha.ppm")).err, "");
}

// A "#" colour with characters that are not hexadecimal digits is read by
// the module's rule, each of them as 0, and a note names it as one for None
// does: its first key in the module's order, of the lengths the module
// reads (1, 2 or 4 digits a channel), in any XPM syntax and compressed. No
// note for hexadecimal digits, for XPM 1's #define lines or a comment, nor
// with --quiet.
TEST(XpmconvFormatsTest, ColoursWithOtherThanHexDigitsAreNoted) {
    TempDir dir;
    const std::string odd = ": characters that are not hexadecimal digits count as 0\n";
    // XPM 3 of the entries of codes a and b, pixels "ab".
    auto xpm3 = [](const std::string &colours) {
        return "/* XPM */\nstatic char *t[] = {\n\"2 1 2 1\",\n" + colours + "\"ab\"};\n";
    };
    auto xpm1 = [](const std::string &a) {
        return "#define x_format 1\n#define x_width 2\n#define x_height 1\n#define x_ncolors 2\n"
               "#define x_chars_per_pixel 1\nstatic char * x_colors[] = {\n\"a\" , \"" +
               a + "\",\n\"b\" , \"#ff0000\"\n} ;\nstatic char * x_pixels[] = {\n\"ab\"\n} ;\n";
    };
    const std::string red = RgbBytes(255, 0, 0);
    const struct {
        const char *name;
        std::string text;
        std::string note;    // after "NAME has ", or "" for none
        std::string second;  // pixel b as the module reads it
    } cases[] = {
        {"z.xpm", xpm3("\"a c red\",\n\"b c #zzzzzz\",\n"), "the colour #zzzzzz (read as #000000)" + odd,
         RgbBytes(0, 0, 0)},
        {"half.xpm", xpm3("\"a c red\",\n\"b c #zz00ff\",\n"), "the colour #zz00ff (read as #0000ff)" + odd,
         RgbBytes(0, 0, 255)},
        {"short.xpm", xpm3("\"a c red\",\n\"b c #fgf\",\n"), "the colour #fgf (read as #f000f0)" + odd,
         RgbBytes(240, 0, 240)},
        {"long.xpm", xpm3("\"a c red\",\n\"b c #ffffxyzw0000\",\n"),
         "the colour #ffffxyzw0000 (read as #ff0000)" + odd, red},
        {"two.xpm", xpm3("\"a g #0q0q0q\",\n\"b m #xxxxxx\",\n"),
         "2 colours like #0q0q0q (read as #000000)" + odd, RgbBytes(0, 0, 0)},
        {"later-key.xpm", xpm3("\"a c red m #zzzzzz\",\n\"b c #00ff00\",\n"), "", RgbBytes(0, 255, 0)},
        {"hex.xpm", xpm3("\"a c red\",\n\"b c #AbCdEf\",\n"), "", RgbBytes(0xab, 0xcd, 0xef)},
        {"comment.xpm", xpm3("/* #zzzzzz */ \"a c red\",\n\"b c blue\",\n"), "", RgbBytes(0, 0, 255)},
        {"xpm2.xpm", "! XPM2\n2 1 2 1\na c #zzzzzz\nb c red\nab\n",
         "the colour #zzzzzz (read as #000000)" + odd, red},
        {"xpm1.xpm", xpm1("#zzzzzz"), "the colour #zzzzzz (read as #000000)" + odd, red},
        {"xpm1-hex.xpm", xpm1("#000000"), "", red},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.Path(c.name);
        RunResult run = WriteAndConvert(dir, path, c.text, dir.Path("out.ppm"));
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, c.note.empty() ? "" : "xpmconv: note: " + path + " has " + c.note);
        Rgb read;
        ASSERT_TRUE(ParsePpm(ReadFileBytes(dir.Path("out.ppm")), &read));
        EXPECT_EQ(PixelAt(read, 1, 0), c.second);
        RunResult quiet = RunTool(dir, ModuleArg() + "-q " + Quote(path) + " " + Quote(dir.Path("q.ppm")));
        EXPECT_EQ(quiet.err, "");
    }
    std::string gzip = dir.Path("z.xpm.gz");
    WriteGzipFile(gzip, xpm3("\"a c red\",\n\"b c #zzzzzz\",\n"));
    EXPECT_EQ(Convert(dir, gzip, dir.Path("gz.ppm")).err,
              "xpmconv: note: " + gzip + " has the colour #zzzzzz (read as #000000)" + odd);
}

// More than 65,536 colours: a note names the readers that cannot open the
// file; at 65,536 nothing is said, and --quiet says nothing.
TEST(XpmconvFormatsTest, NoteOnFilesCommonReadersCannotOpen) {
    TempDir dir;
    WriteFileBytes(dir.Path("over.ppm"), DistinctColoursPpm(257, 256));
    WriteFileBytes(dir.Path("at.ppm"), DistinctColoursPpm(256, 256));
    RunResult over = Convert(dir, dir.Path("over.ppm"), dir.Path("over.xpm"));
    EXPECT_EQ(over.exit_code, 0);
    EXPECT_EQ(over.err,
              "xpmconv: note: " + dir.Path("over.xpm") +
                  " has 65,792 colours: ImageMagick, netpbm and Pillow cannot open XPM files of more "
                  "than 65,536 colours (libXpm and xpmplugin can)\n");
    RunResult at = Convert(dir, dir.Path("at.ppm"), dir.Path("at.xpm"));
    EXPECT_EQ(at.exit_code, 0);
    EXPECT_EQ(at.err, "");
    RunResult quiet =
        RunTool(dir, ModuleArg() + "-q " + Quote(dir.Path("over.ppm")) + " " + Quote(dir.Path("quiet.xpm")));
    EXPECT_EQ(quiet.exit_code, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_TRUE(PixelsOf(dir, dir.Path("quiet.xpm")).pixels == PixelsOf(dir, dir.Path("over.xpm")).pixels);
}

}  // namespace
