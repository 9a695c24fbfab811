// SPDX-License-Identifier: MIT
// WriteXpm with libXpm built for Windows: text-mode CR LF line ends that the
// save check counts, ".gz" and ".Z" names written as plain text, and C array
// names taken from Windows paths.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "file_mode_win32.h"
#include "gtest_xpm.h"
#include "plugin/plugin.h"
#include "save/save.h"
#include "test_files.h"
#include "test_pixels.h"
#include "write/write_conversion.h"

namespace {

// width * height pixels cycling through ncolors distinct colours.
std::vector<unsigned char> Pixels(uint32_t width, uint32_t height, uint32_t ncolors) {
    std::vector<PackedColor> colors((size_t)width * height);
    for (size_t k = 0; k < colors.size(); k++)
        colors[k] = (PackedColor)(k % ncolors * 2654435761u) & 0xffffff;
    return PixelsFromColors(colors);
}

// The two calls; the pixels, or nothing when either call failed.
std::vector<unsigned char> ReadBack(const std::string &path) {
    HostImage image = {0, 0, 0, nullptr};
    if (ReadXpmImage(path.c_str(), &image) != XpmSuccess) return {};
    std::vector<unsigned char> pixels((size_t)image.width * image.height * 3);
    image.pixels = pixels.data();
    if (ReadXpmImage(path.c_str(), &image) != XpmSuccess) return {};
    return pixels;
}

size_t Count(const std::string &bytes, const std::string &what) {
    size_t n = 0;
    for (size_t at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + what.size())) n++;
    return n;
}

// Writing in each file mode.
class WriteModeTest : public FileModeTest {
protected:
    TempDir dir;
};

// The save check compares the file's size with this prediction, so it must
// be exact in both modes; and the lines are what the mode says.
TEST_P(WriteModeTest, PredictedLengthCountsTheLineEnds) {
    const bool text = TextMode();
    const char *names[] = {"plain", "a.b.c.xpm", "with-dash.xpm", "x.Z.txt"};
    const struct { uint32_t width, height, ncolors; } images[] = {{1, 1, 1}, {17, 9, 100}, {130, 70, 9000}};
    for (const char *name : names) {
        for (const auto &c : images) {
            std::vector<unsigned char> pixels = Pixels(c.width, c.height, c.ncolors);
            XpmImage xpm;
            ASSERT_EQ(BuildXpmImageFromPixels(c.width, c.height, pixels.data(), &xpm), XpmSuccess);
            std::string path = dir.Path(name);
            ASSERT_EQ(XpmWriteFileFromXpmImage(path.c_str(), &xpm, nullptr), XpmSuccess);
            std::string bytes = ReadFileBytes(path);
            EXPECT_EQ(bytes.size(), WrittenXpmLength(path.c_str(), &xpm)) << name << " " << c.ncolors;
            const size_t lines = 3 + c.ncolors + c.height;
            EXPECT_EQ(Count(bytes, "\n"), lines) << name;
            EXPECT_EQ(Count(bytes, "\r\n"), text ? lines : 0) << name;
            XpmFreeXpmImage(&xpm);
        }
    }
}

// WriteXpm's own check accepts what was really written, and the file reads
// back in the same mode.
TEST_P(WriteModeTest, SaveReadsBack) {
    std::vector<unsigned char> pixels = Pixels(93, 40, 300);
    HostImage image = {93, 40, 0, pixels.data()};
    std::string path = dir.Path("saved.xpm");
    ASSERT_EQ(WriteXpmImage(path.c_str(), &image), XpmSuccess);
    EXPECT_TRUE(ReadBack(path) == pixels);
}

INSTANTIATE_FILE_MODE_TESTS(WriteModeTest);

class WriteWin32Test : public ::testing::Test {
protected:
    TempDir dir;
    std::string Backslashed(const std::string &path) const {
        std::string native = path;
        std::replace(native.begin(), native.end(), '/', '\\');
        return native;
    }
};

// libXpm for Windows has no compressor: the names are plain text files, and
// the save check measures them.
TEST_F(WriteWin32Test, CompressedNamesAreWrittenAsPlainText) {
    std::vector<unsigned char> pixels = Pixels(20, 10, 50);
    HostImage image = {20, 10, 0, pixels.data()};
    for (const char *name : {"packed.xpm.gz", "packed.xpm.Z"}) {
        std::string path = dir.Path(name);
        ASSERT_EQ(WriteXpmImage(path.c_str(), &image), XpmSuccess) << name;
        EXPECT_EQ(ReadFileBytes(path).compare(0, 11, "/* XPM */\r\n"), 0) << name;
        EXPECT_TRUE(ReadBack(path) == pixels) << name;
    }
}

// libXpm names the array after the text that follows the last '/': a
// Windows path must give the same name as a POSIX one.
TEST_F(WriteWin32Test, ArrayNameComesFromTheFileName) {
    std::vector<unsigned char> pixels = Pixels(3, 2, 2);
    HostImage image = {3, 2, 0, pixels.data()};
    const std::string slashed = dir.Path("icon.xpm");
    const std::string native = Backslashed(slashed);
    const std::string mixed = native.substr(0, native.rfind('\\')) + "/icon.xpm";
    for (const std::string &path : {slashed, native, mixed}) {
        ASSERT_EQ(WriteXpmImage(path.c_str(), &image), XpmSuccess) << path;
        EXPECT_NE(ReadFileBytes(slashed).find("static char * icon_xpm[] = {\r\n"), std::string::npos) << path;
    }
}

// A "\\?\" path goes to the file system unparsed, where '/' would be part
// of a name: it is handed to libXpm as it is, and the save still works.
TEST_F(WriteWin32Test, ExtendedLengthPathIsKept) {
    std::vector<unsigned char> pixels = Pixels(3, 2, 2);
    HostImage image = {3, 2, 0, pixels.data()};
    char full[MAX_PATH];
    ASSERT_GT(GetFullPathNameA(Backslashed(dir.path).c_str(), sizeof full, full, nullptr), 0u);
    const std::string path = std::string("\\\\?\\") + full + "\\long.xpm";
    ASSERT_EQ(WriteXpmImage(path.c_str(), &image), XpmSuccess);
    EXPECT_TRUE(ReadBack(dir.Path("long.xpm")) == pixels);
}

// In a double-byte code page the byte '\' is also the second half of many
// characters (0x95 0x5C is U+8868 in code page 932): it must not become '/'.
// The file gets its whole name, and the array is named after both bytes
// (each outside the C identifier's letters, so each an '_').
// Run by CTest a second time under a Japanese locale, where it must not skip.
TEST_F(WriteWin32Test, DoubleByteCharactersKeepTheirSecondByte) {
    if (GetACP() != 932) GTEST_SKIP() << "needs the ANSI code page 932 (LC_ALL=ja_JP.UTF-8 under Wine)";
    std::vector<unsigned char> pixels = Pixels(3, 2, 2);
    HostImage image = {3, 2, 0, pixels.data()};
    const std::string name = "\x95\x5c.xpm";
    ASSERT_EQ(WriteXpmImage((Backslashed(dir.path) + "\\" + name).c_str(), &image), XpmSuccess);
    ASSERT_TRUE(FileExists(dir.Path(name)));
    EXPECT_NE(ReadFileBytes(dir.Path(name)).find("static char * ___xpm[] = {"), std::string::npos);
}

}  // namespace
