// SPDX-License-Identifier: MIT
// ReadXpm's two calls through the core: the header query, the full read, the
// status of every path and what each leaves in the record and the buffer.
#include "gtest_xpm.h"

#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "plugin/plugin.h"
#include "test_files.h"

namespace {

const unsigned char kSentinel = 0xa5;

// 3 x 2 with a named colour, a hex colour and None.
const char kSmall[] =
    "/* XPM */\n"
    "static char *small[] = {\n"
    "\"3 2 3 1\",\n"
    "\"r c Red\",\n"
    "\"h c #0080ff\",\n"
    "\"n c None\",\n"
    "\"rhn\",\n"
    "\"nhr\"};\n";

// Blue, green, red bytes of kSmall.
const unsigned char kSmallPixels[] = {0, 0, 255, 255, 128, 0, 0, 0, 0, 0, 0, 0, 255, 128, 0, 0, 0, 255};

struct ReadFixture : ::testing::Test {
    TempDir dir;
    std::string Write(const std::string &name, const std::string &bytes) {
        std::string path = dir.Path(name);
        WriteFileBytes(path, bytes);
        return path;
    }
};

// The host's protocol: query, allocate exactly, read.
TEST_F(ReadFixture, TwoCallProtocolFillsThePixels) {
    std::string path = Write("small.xpm", kSmall);
    HostImage image = {77, 77, 77, nullptr};
    ASSERT_EQ(ReadXpmImage(path.c_str(), &image), XpmSuccess);
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(image.ncolors, 3u);
    const unsigned char *untouched =
        image.pixels;  // a copy: the packed member cannot be bound to a reference
    EXPECT_EQ(untouched, nullptr);
    std::vector<unsigned char> buffer(3 * 2 * 3 + 16, kSentinel);
    image.pixels = buffer.data();
    image.ncolors = 0;  // rewritten on success
    ASSERT_EQ(ReadXpmImage(path.c_str(), &image), XpmSuccess);
    EXPECT_EQ(0, memcmp(buffer.data(), kSmallPixels, sizeof kSmallPixels));
    for (size_t i = sizeof kSmallPixels; i < buffer.size(); i++) {
        ASSERT_EQ(buffer[i], kSentinel) << "written past the image at " << i;
    }
    EXPECT_EQ(image.ncolors, 3u);
}

struct FailingRead {
    const char *label;
    std::string file;
    int header_status;  // of the query
    int read_status;    // of the full read
};

// Every failing path leaves record and buffer exactly as they were, except
// XpmColorError, which fills the buffer but leaves the record alone.
TEST_F(ReadFixture, FailuresLeaveRecordAndBufferAlone) {
    const std::vector<FailingRead> cases = {
        {"cut short after the colours",
         "/* XPM */\nstatic char *x[] = {\n\"3 2 1 1\",\n\"a c #fff\",\n\"aaa\",\n", XpmSuccess,
         XpmFileInvalid},
        {"undefined pixel code",
         "/* XPM */\nstatic char *x[] = {\n\"3 2 1 1\",\n\"a c #fff\",\n\"aaa\",\n\"abz\"};\n", XpmSuccess,
         XpmFileInvalid},
        {"not XPM", "P6\n3 2\n255\n", XpmFileInvalid, XpmFileInvalid},
        {"colour with no usable key",
         "/* XPM */\nstatic char *x[] = {\n\"3 2 2 1\",\n\"a c #fff\",\n\"b c "
         "#12345\",\n\"aaa\",\n\"bbb\"};\n",
         XpmSuccess, XpmColorFailed},
    };
    for (const FailingRead &c : cases) {
        std::string path = Write("bad.xpm", c.file);
        HostImage image = {3, 2, 55, nullptr};
        HostImage copy = image;
        EXPECT_EQ(ReadXpmImage(path.c_str(), &image), c.header_status) << c.label;
        if (c.header_status != XpmSuccess) {
            EXPECT_EQ(image.ncolors, 55u) << c.label;
        }
        image = copy;
        std::vector<unsigned char> buffer(18, kSentinel);
        image.pixels = buffer.data();
        EXPECT_EQ(ReadXpmImage(path.c_str(), &image), c.read_status) << c.label;
        EXPECT_EQ(image.width, 3u) << c.label;
        EXPECT_EQ(image.height, 2u) << c.label;
        EXPECT_EQ(image.ncolors, 55u) << c.label;
        for (unsigned char b : buffer) ASSERT_EQ(b, kSentinel) << c.label;
    }
}

TEST_F(ReadFixture, MissingFileIsOpenFailedOnBothCalls) {
    std::vector<unsigned char> buffer(4, kSentinel);
    HostImage image = {1, 1, 1, nullptr};
    EXPECT_EQ(ReadXpmImage(dir.Path("absent.xpm").c_str(), &image), XpmOpenFailed);
    image.pixels = buffer.data();
    EXPECT_EQ(ReadXpmImage(dir.Path("absent.xpm").c_str(), &image), XpmOpenFailed);
    EXPECT_EQ(buffer[0], kSentinel);
}

TEST_F(ReadFixture, ColorErrorWritesEveryPixelButNotTheRecord) {
    // The c key fails (five hex digits), the m key is usable: blue.
    std::string path = Write(
        "warn.xpm", "/* XPM */\nstatic char *x[] = {\n\"2 1 1 1\",\n\"a c #12345 m #0000ff\",\n\"aa\"};\n");
    std::vector<unsigned char> buffer(6, kSentinel);
    HostImage image = {2, 1, 9, buffer.data()};
    EXPECT_EQ(ReadXpmImage(path.c_str(), &image), XpmColorError);
    const unsigned char blue[] = {255, 0, 0, 255, 0, 0};
    EXPECT_EQ(0, memcmp(buffer.data(), blue, 6));
    EXPECT_EQ(image.ncolors, 9u);
}

// The buffer carries no size: a file that grew between the two calls must
// not be written into the buffer sized for the old one.
TEST_F(ReadFixture, FileReplacedBetweenTheCallsIsRefused) {
    std::string path = Write("grow.xpm", kSmall);
    HostImage image = {0, 0, 0, nullptr};
    ASSERT_EQ(ReadXpmImage(path.c_str(), &image), XpmSuccess);
    std::vector<unsigned char> buffer((size_t)image.width * image.height * 3, kSentinel);
    const char *replacements[] = {
        "/* XPM */\nstatic char *x[] = {\n\"4 2 1 1\",\n\"a c #fff\",\n\"aaaa\",\n\"aaaa\"};\n",
        "/* XPM */\nstatic char *x[] = {\n\"3 3 1 1\",\n\"a c #fff\",\n\"aaa\",\n\"aaa\",\n\"aaa\"};\n",
        "/* XPM */\nstatic char *x[] = {\n\"2 3 1 1\",\n\"a c #fff\",\n\"aa\",\n\"aa\",\n\"aa\"};\n",
    };
    for (const char *replacement : replacements) {
        Write("grow.xpm.new", replacement);
        ASSERT_EQ(rename(dir.Path("grow.xpm.new").c_str(), path.c_str()), 0);
        image.pixels = buffer.data();
        EXPECT_EQ(ReadXpmImage(path.c_str(), &image), XpmFileInvalid) << replacement;
        EXPECT_EQ(image.width, 3u);
        EXPECT_EQ(image.height, 2u);
        EXPECT_EQ(image.ncolors, 3u);
        for (unsigned char b : buffer) ASSERT_EQ(b, kSentinel);
    }
}

// Every syntax the query accepts also reads in full to the same pixels.
TEST_F(ReadFixture, EverySyntaxReadsToTheSamePixels) {
    const std::vector<std::string> files = {
        kSmall,
        "! XPM2\n3 2 3 1\nr c red\nh c #0080ff\nn c none\nrhn\nnhr\n",
        "#define s_format 1\n#define s_width 3\n#define s_height 2\n#define s_ncolors 3\n"
        "#define s_chars_per_pixel 1\nstatic char *s_colors[] = {\n\"r\", \"Red\",\n\"h\", \"#0080ff\",\n"
        "\"n\", \"None\"\n};\nstatic char *s_pixels[] = {\n\"rhn\",\n\"nhr\"\n};\n",
    };
    for (const std::string &file : files) {
        std::string path = Write("syntax.xpm", file);
        HostImage image = {0, 0, 0, nullptr};
        ASSERT_EQ(ReadXpmImage(path.c_str(), &image), XpmSuccess) << file;
        std::vector<unsigned char> buffer((size_t)image.width * image.height * 3, kSentinel);
        image.pixels = buffer.data();
        ASSERT_EQ(ReadXpmImage(path.c_str(), &image), XpmSuccess) << file;
        EXPECT_EQ(0, memcmp(buffer.data(), kSmallPixels, sizeof kSmallPixels)) << file;
    }
}

TEST_F(ReadFixture, CompressedFileReadsThroughBothCalls) {
    std::string path = dir.Path("small.xpm.gz");
    WriteGzipFile(path, kSmall);
    HostImage image = {0, 0, 0, nullptr};
    ASSERT_EQ(ReadXpmImage(dir.Path("small.xpm").c_str(), &image), XpmSuccess);
    std::vector<unsigned char> buffer(18, kSentinel);
    image.pixels = buffer.data();
    ASSERT_EQ(ReadXpmImage(dir.Path("small.xpm").c_str(), &image), XpmSuccess);
    EXPECT_EQ(0, memcmp(buffer.data(), kSmallPixels, sizeof kSmallPixels));
}

}  // namespace
