// SPDX-License-Identifier: MIT
// The header query must open the same file and see the same bytes as the
// full read of libXpm built for Windows: no decompression, no name.Z or
// name.gz fallback, and msvcrt's text mode (CR LF reads as LF, Ctrl-Z ends
// the file) or binary mode, whichever the process-wide _fmode selects.
#include <string>
#include <vector>

#include "file_mode_win32.h"
#include "gtest_xpm.h"
#include "plugin/plugin.h"
#include "query/input_stream.h"
#include "query/query.h"
#include "test_files.h"

namespace {

// A valid XPM whose width tells which file was read.
std::string XpmOfWidth(unsigned width) {
    std::string row(width, 'a');
    return "/* XPM */\nstatic char *x[] = {\n\"" + std::to_string(width) + " 2 1 1\",\n\"a c #102030\",\n\"" +
           row + "\",\n\"" + row + "\"};\n";
}

// gzip -n of XpmOfWidth(4): libXpm on Linux reads it decompressed.
const std::string kGzippedXpm(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xd3\xd7\x52\x88\x08\xf0\x55\xd0\xd2\xe7\x2a\x2e\x49\x2c\xc9\x4c"
    "\x56\x48\xce\x48\x2c\x52\xd0\xaa\x88\x8e\x55\xb0\x55\xa8\xe6\x52\x32\x51\x30\x52\x30\x54\x30\x54\xd2\xe1"
    "\x52\x4a\x54\x48\x56\x50\x36\x34\x30\x32\x30\x36\x00\x73\x81\x00\x4e\xd7\x5a\x73\x01\x00\x4c\x82\xc0\xa0"
    "\x4a\x00\x00\x00",
    82);

struct Outcome {
    int status;
    unsigned width, height, ncolors;
};

Outcome ReadWithLibXpm(const std::string &path) {
    XpmImage image;
    Outcome o{XpmReadFileToXpmImage(path.c_str(), &image, nullptr), 0, 0, 0};
    if (o.status == XpmSuccess) {
        o = {o.status, image.width, image.height, image.ncolors};
        XpmFreeXpmImage(&image);
    }
    return o;
}

Outcome Query(const std::string &path) {
    XpmHeaderValues v{0, 0, 0, 0};
    int status = ReadXpmHeaderValues(path.c_str(), &v);
    return {status, v.width, v.height, v.ncolors};
}

struct NamedFile {
    const char *name;
    std::string bytes;
};

struct OpenCase {
    const char *label;
    std::vector<NamedFile> files;
    const char *query;  // path relative to the directory
    int status;         // what libXpm for Windows does, and so the query
    unsigned width;     // on success
};

TEST(OpenLikeLibXpmWin32Test, NamesAreReadAsTheyAreWithoutFallback) {
    const std::vector<OpenCase> cases = {
        {"plain file", {{"a.xpm", XpmOfWidth(3)}}, "a.xpm", XpmSuccess, 3},
        {"gzip data under .gz is not decompressed",
         {{"a.xpm.gz", kGzippedXpm}},
         "a.xpm.gz",
         XpmFileInvalid,
         0},
        {"gzip data under .Z is not decompressed", {{"a.xpm.Z", kGzippedXpm}}, "a.xpm.Z", XpmFileInvalid, 0},
        {"XPM text under .gz reads as it is", {{"a.xpm.gz", XpmOfWidth(5)}}, "a.xpm.gz", XpmSuccess, 5},
        {"XPM text under .Z reads as it is", {{"a.xpm.Z", XpmOfWidth(6)}}, "a.xpm.Z", XpmSuccess, 6},
        {"missing name does not find .Z", {{"a.xpm.Z", XpmOfWidth(7)}}, "a.xpm", XpmOpenFailed, 0},
        {"missing name does not find .gz", {{"a.xpm.gz", XpmOfWidth(8)}}, "a.xpm", XpmOpenFailed, 0},
        {"nothing there", {}, "absent.xpm", XpmOpenFailed, 0},
        {"directory", {}, ".", XpmOpenFailed, 0},
    };
    for (const OpenCase &c : cases) {
        TempDir dir;
        for (const NamedFile &f : c.files) WriteFileBytes(dir.Path(f.name), f.bytes);
        const std::string path = dir.Path(c.query);
        Outcome judge = ReadWithLibXpm(path);
        Outcome mine = Query(path);
        EXPECT_EQ(judge.status, c.status) << c.label << ": libXpm for Windows reads differently";
        EXPECT_EQ(mine.status, judge.status) << c.label;
        if (c.status == XpmSuccess) {
            EXPECT_EQ(judge.width, c.width) << c.label;
            EXPECT_EQ(mine.width, judge.width) << c.label;
        }
    }
}

// The query in each file mode.
class QueryModeTest : public FileModeTest {
protected:
    TempDir dir;
};

struct ModeCase {
    const char *label;
    std::string bytes;
    int text_status;    // of the query in text mode
    int binary_status;  // of the query in binary mode
};

const std::string kCtrlZ(1, '\x1a');
const std::string kValuesAndBody = "\"4 2 1 1\",\r\n\"a c #102030\",\r\n\"aaaa\",\r\n\"aaaa\"};\r\n";

std::vector<ModeCase> ModeCases() {
    // A comment that ends so that the CR of the next CR LF is the last byte
    // of the first kInputChunk read, where msvcrt's text mode looks ahead.
    std::string across = "/* XPM */\r\n/*" + std::string(kInputChunk - 16, 'c') + "*/\r\n";
    return {
        {"CR LF line ends", "/* XPM */\r\nstatic char *x[] = {\r\n" + kValuesAndBody, XpmSuccess, XpmSuccess},
        {"CR LF across the read chunk", across + kValuesAndBody, XpmSuccess, XpmSuccess},
        {"CR LF in natural XPM 2", "! XPM2\r\n4 2 1 1\r\na c #102030\r\naaaa\r\naaaa\r\n", XpmSuccess,
         XpmSuccess},
        {"Ctrl-Z after the whole file", "/* XPM */\r\n" + kValuesAndBody + kCtrlZ + "junk", XpmSuccess,
         XpmSuccess},
        {"Ctrl-Z in the header line", "/* XPM " + kCtrlZ + " */\r\n" + kValuesAndBody, XpmFileInvalid,
         XpmSuccess},
        {"Ctrl-Z before the values", "/* XPM */\r\n" + kCtrlZ + kValuesAndBody, XpmFileInvalid, XpmSuccess},
        {"Ctrl-Z right after the fourth value",
         "/* XPM */\r\n\"4 2 1 1" + kCtrlZ + "\",\r\n\"a c #102030\",\r\n\"aaaa\",\r\n\"aaaa\"};\r\n",
         XpmSuccess, XpmFileInvalid},
    };
}

// Both sides follow the same mode: the query refuses only files whose
// header libXpm cannot read, and reports the numbers of every file libXpm
// reads; a query that succeeds on a file libXpm refuses is one cut short
// by Ctrl-Z after its values. The expected statuses show that the mode
// really changes what is read.
TEST_P(QueryModeTest, QueryFollowsTheProcessFileMode) {
    int counter = 0;
    for (const ModeCase &c : ModeCases()) {
        const std::string path = dir.Path("m" + std::to_string(counter++) + ".xpm");
        WriteFileBytes(path, c.bytes);
        Outcome judge = ReadWithLibXpm(path);
        Outcome mine = Query(path);
        EXPECT_EQ(mine.status, TextMode() ? c.text_status : c.binary_status) << c.label;
        if (mine.status != XpmSuccess) {
            EXPECT_NE(judge.status, XpmSuccess) << c.label;
        }
        if (judge.status == XpmSuccess) {
            EXPECT_EQ(mine.status, XpmSuccess) << c.label;
            EXPECT_EQ(mine.width, judge.width) << c.label;
            EXPECT_EQ(mine.height, judge.height) << c.label;
            EXPECT_EQ(mine.ncolors, judge.ncolors) << c.label;
        }
    }
}

INSTANTIATE_FILE_MODE_TESTS(QueryModeTest);

}  // namespace
