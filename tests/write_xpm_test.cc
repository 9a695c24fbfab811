// SPDX-License-Identifier: MIT
// WriteXpm through the core: round trips, refusals that create no file, and
// saves that did not reach the disk reported as failures.
#include "gtest_xpm.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "plugin/plugin.h"
#include "query/query.h"
#include "save/save.h"
#include "test_files.h"
#include "write/write_conversion.h"

namespace {

// An image whose pixels take exactly ncolors distinct colours, in a
// scattered order so that runs do not hide lookup faults.
std::vector<unsigned char> ImageWithColors(uint32_t width, uint32_t height, uint32_t ncolors, unsigned seed) {
    std::vector<unsigned char> pixels((size_t)width * height * 3);
    std::mt19937 rng(seed);
    for (size_t k = 0; k < (size_t)width * height; k++) {
        uint32_t c = k < ncolors ? (uint32_t)k : rng() % ncolors;
        // Spread colour numbers over all three channels; black is colour 0.
        uint32_t v = c * 2654435761u % 16777216u;
        if (c == 0) v = 0;
        pixels[3 * k] = (unsigned char)(v >> 16);
        pixels[3 * k + 1] = (unsigned char)(v >> 8);
        pixels[3 * k + 2] = (unsigned char)v;
    }
    return pixels;
}

struct RoundTrip {
    const char *label;
    uint32_t width, height, ncolors;
    unsigned cpp;  // what the written file must declare
};

class WriteFixture : public ::testing::Test {
protected:
    TempDir dir;
};

// Written, then read back through both calls: same size, the number of
// distinct colours, the same pixels.
TEST_F(WriteFixture, RoundTripsThroughReadXpm) {
    const RoundTrip cases[] = {
        {"one colour", 5, 3, 1, 1},
        {"two colours", 7, 1, 2, 1},
        {"92 colours", 92, 2, 92, 1},
        {"93 colours", 93, 2, 93, 2},
        {"8464 colours", 92, 92, 8464, 2},
        {"8465 colours", 8465, 1, 8465, 3},
        {"one row", 300, 1, 40, 1},
        {"one column", 1, 300, 40, 1},
        {"65536 colours", 256, 256, 65536, 3},
        {"65537 colours", 65537, 1, 65537, 4},
    };
    for (const RoundTrip &c : cases) {
        std::vector<unsigned char> pixels = ImageWithColors(c.width, c.height, c.ncolors, c.width);
        HostImage out = {c.width, c.height, 12345, pixels.data()};
        std::string path = dir.Path("round.xpm");
        ASSERT_EQ(WriteXpmImage(path.c_str(), &out), XpmSuccess) << c.label;

        XpmHeaderValues values;
        ASSERT_EQ(ReadXpmHeaderValues(path.c_str(), &values), XpmSuccess) << c.label;
        EXPECT_EQ(values.ncolors, c.ncolors) << c.label;
        EXPECT_EQ(values.cpp, c.cpp) << c.label;

        HostImage in = {0, 0, 0, nullptr};
        ASSERT_EQ(ReadXpmImage(path.c_str(), &in), XpmSuccess) << c.label;
        EXPECT_EQ(in.width, c.width);
        EXPECT_EQ(in.height, c.height);
        std::vector<unsigned char> back(pixels.size(), 0x5a);
        in.pixels = back.data();
        ASSERT_EQ(ReadXpmImage(path.c_str(), &in), XpmSuccess) << c.label;
        EXPECT_TRUE(back == pixels) << c.label;
    }
}

TEST_F(WriteFixture, NullPixelsTouchesNoFile) {
    HostImage image = {4, 4, 0, nullptr};
    EXPECT_EQ(WriteXpmImage(dir.Path("new.xpm").c_str(), &image), XPMPLUGIN_NO_PIXELS);
    EXPECT_FALSE(FileExists(dir.Path("new.xpm")));
    WriteFileBytes(dir.Path("old.xpm"), "keep me");
    EXPECT_EQ(WriteXpmImage(dir.Path("old.xpm").c_str(), &image), XPMPLUGIN_NO_PIXELS);
    EXPECT_EQ(ReadFileBytes(dir.Path("old.xpm")), "keep me");
}

// Images libXpm cannot store or the module cannot address are refused
// before anything is allocated or any file is created.
TEST_F(WriteFixture, RefusedImagesCreateNoFile) {
    unsigned char pixel[3] = {1, 2, 3};
    const struct {
        uint32_t width, height;
        int status;
    } cases[] = {
        {0, 5, XpmFileInvalid},        {5, 0, XpmFileInvalid},
        {0, 0, XpmFileInvalid},        {65536, 65536, XpmNoMemory},  // pixel count beyond 32 bits
        {4294967295u, 2, XpmNoMemory},
    };
    for (const auto &c : cases) {
        HostImage image = {c.width, c.height, 0, pixel};
        std::string path = dir.Path("refused.xpm");
        EXPECT_EQ(WriteXpmImage(path.c_str(), &image), c.status) << c.width << "x" << c.height;
        EXPECT_FALSE(FileExists(path));
    }
}

TEST_F(WriteFixture, MissingDirectoryIsOpenFailed) {
    unsigned char pixel[3] = {1, 2, 3};
    HostImage image = {1, 1, 0, pixel};
    EXPECT_EQ(WriteXpmImage(dir.Path("no/such/dir/x.xpm").c_str(), &image), XpmOpenFailed);
}

// The completeness check relies on knowing libXpm's output length exactly:
// compare it with what libXpm really writes, over names that change the
// array name libXpm derives from the file name.
TEST_F(WriteFixture, PredictedLengthMatchesLibXpmOutput) {
    const char *names[] = {"plain", "a.b.c.xpm", "with-dash.xpm", "-", ".hidden", "x.Z.txt"};
    const RoundTrip images[] = {{"", 1, 1, 1, 1}, {"", 17, 9, 100, 2}, {"", 130, 70, 9000, 3}};
    for (const char *name : names) {
        for (const RoundTrip &c : images) {
            std::vector<unsigned char> pixels = ImageWithColors(c.width, c.height, c.ncolors, 7);
            XpmImage xpm;
            ASSERT_EQ(BuildXpmImageFromPixels(c.width, c.height, pixels.data(), &xpm), XpmSuccess);
            std::string path = dir.Path(name);
            ASSERT_EQ(XpmWriteFileFromXpmImage(path.c_str(), &xpm, nullptr), XpmSuccess);
            EXPECT_EQ(ReadFileBytes(path).size(), WrittenXpmLength(path.c_str(), &xpm))
                << name << " " << c.width << "x" << c.height;
            XpmFreeXpmImage(&xpm);
        }
    }
}

// libXpm reports success when its writes fail; a file-size limit makes them
// fail part way through, and the save must then say so.
TEST_F(WriteFixture, TruncatedSaveIsOpenFailed) {
    std::vector<unsigned char> pixels = ImageWithColors(200, 200, 5000, 3);
    std::string path = dir.Path("limited.xpm");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {50000, 50000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
        HostImage image = {200, 200, 0, pixels.data()};
        _exit(WriteXpmImage(path.c_str(), &image) == XpmOpenFailed ? 0 : 11);
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 0);
    // The cut-off file was never under the target's name, and is gone.
    EXPECT_EQ(DirectoryEntries(dir.path), std::vector<std::string>{});
    // Without the limit the same save succeeds.
    HostImage image = {200, 200, 0, pixels.data()};
    EXPECT_EQ(WriteXpmImage(path.c_str(), &image), XpmSuccess);
}

// A reader that goes away makes libXpm's writes raise SIGPIPE, which would
// end the host; the save must fail instead, and the host's own signal
// disposition stay as it was.
TEST_F(WriteFixture, OutputPipeClosedByItsReaderIsOpenFailed) {
    std::string fifo = dir.Path("pipe.xpm");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        int fd = open(fifo.c_str(), O_RDONLY);
        char some[16];
        if (fd >= 0 && read(fd, some, sizeof some) >= 0) close(fd);
        _exit(0);
    }
    std::vector<unsigned char> pixels = ImageWithColors(300, 300, 4000, 5);
    HostImage image = {300, 300, 0, pixels.data()};
    EXPECT_EQ(WriteXpmImage(fifo.c_str(), &image), XpmOpenFailed);
    int wstatus = 0;
    ASSERT_EQ(waitpid(reader, &wstatus, 0), reader);
    sigset_t pending;
    sigemptyset(&pending);
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "SIGPIPE left pending";
    sigset_t mask;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &mask), 0);
    EXPECT_EQ(sigismember(&mask, SIGPIPE), 0) << "SIGPIPE left blocked";
}

// libXpm hands ".gz" output to gzip without waiting for it; the save
// returns once gzip is done, so the file reads back at once.
TEST_F(WriteFixture, CompressedOutputNameReadsBack) {
    std::vector<unsigned char> pixels = ImageWithColors(40, 30, 200, 9);
    HostImage out = {40, 30, 0, pixels.data()};
    std::string path = dir.Path("packed.xpm.gz");
    ASSERT_EQ(WriteXpmImage(path.c_str(), &out), XpmSuccess);
    HostImage in = {0, 0, 0, nullptr};
    ASSERT_EQ(ReadXpmImage(path.c_str(), &in), XpmSuccess);
    std::vector<unsigned char> back(pixels.size());
    in.pixels = back.data();
    ASSERT_EQ(ReadXpmImage(path.c_str(), &in), XpmSuccess);
    EXPECT_TRUE(back == pixels);
}

}  // namespace
