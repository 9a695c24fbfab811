// SPDX-License-Identifier: MIT
// Every heap allocation of a call, the module's and libXpm's alike, is made
// to fail in turn (the first, then the second, ... until the call no longer
// reaches the chosen one). Each run must return the module's XpmNoMemory or
// libXpm's own status, leave the host's record and buffer as they were,
// create no file when the save fails before libXpm opens it, and free every
// block it allocated.
#include "gtest_xpm.h"

#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "failing_allocator.h"
#include "plugin/plugin.h"
#include "saved_image.h"
#include "test_files.h"
#include "write/write_conversion.h"

namespace {

// No path of the module comes near this many allocations for these files.
const unsigned long kMaxAllocations = 20000;

struct ArmedRun {
    int status;
    AllocationCounts counts;
    int descriptors_left;  // descriptors open after the call, less before
};

int OpenDescriptors() {
    int count = 0;
    DIR *d = opendir("/proc/self/fd");
    if (!d) return -1;
    while (readdir(d)) count++;
    closedir(d);
    return count;
}

// Runs op with the n-th allocation failing (0: none fails). op must not use
// gtest: only the call under test may allocate while armed.
ArmedRun Armed(unsigned long n, const std::function<int()> &op) {
    int before = OpenDescriptors();
    FailingAllocatorArm(n);
    int status = op();
    AllocationCounts counts = FailingAllocatorDisarm();
    return {status, counts, OpenDescriptors() - before};
}

// One colour per key kind, a colour name with a fallback key, a numbered
// grey, None and hex forms: every branch of the colour resolution that
// allocates is reached.
const char kCpp1[] =
    "/* XPM */\n"
    "static char *cpp1[] = {\n"
    "\"6 3 5 1\",\n"
    "\"r c red m black\",\n"
    "\"g c LightGoldenrod Yellow\",\n"
    "\"n c None\",\n"
    "\"h c #0080ff\",\n"
    "\"y g grey50\",\n"
    "\"rgnhyr\",\n"
    "\"gnhyrg\",\n"
    "\"nhyrgn\"};\n";

const char kCpp2[] =
    "/* XPM */\n"
    "static char *cpp2[] = {\n"
    "\"4 2 6 2\",\n"
    "\"aa c navy blue\",\n"
    "\"ab c #123456789abc\",\n"
    "\"ba c Gray 7 m white\",\n"
    "\"bb c None\",\n"
    "\"a. c DarkSlateGrey\",\n"
    "\".a c #fc0\",\n"
    "\"aaabbabb\",\n"
    "\"a..aaaab\"};\n";

// The values line lies beyond the first 4 KiB of decompressed data, so the
// query reads the decompressed stream more than once.
std::string GzipSource() {
    return "/* XPM */\n/*" + std::string(6000, '-') + "*/\n" +
           std::string(kCpp1).substr(strlen("/* XPM */\n"));
}

struct QueryCase {
    const char *label;
    const char *name;
    const char *packer;  // the program that compresses the file, or NULL
};

// Writes text to path, compressed by packer when it is not NULL.
void WritePacked(const std::string &path, const std::string &text, const char *packer) {
    if (!packer) {
        WriteFileBytes(path, text);
        return;
    }
    WriteFileBytes(path + ".text", text);
    std::string command = std::string(packer) + " < '" + path + ".text' > '" + path + "'";
    ASSERT_EQ(system(command.c_str()), 0) << command;
    unlink((path + ".text").c_str());
}

const char kGzip[] = "/bin/gzip -c -n";
const char kCompress[] = "/usr/bin/compress -c";

class AllocFailureTest : public ::testing::Test {
protected:
    TempDir dir;
};

// The header query allocates only for itself: each failure is XpmNoMemory
// (or, where the stream can do without the block, the right values), and
// the record keeps its old contents.
TEST_F(AllocFailureTest, HeaderQuery) {
    const QueryCase cases[] = {
        {"plain", "query.xpm", nullptr}, {"gzip", "query.xpm.gz", kGzip}, {"LZW", "query.xpm.Z", kCompress}};
    for (const QueryCase &c : cases) {
        std::string path = dir.Path(c.name);
        WritePacked(path, c.packer ? GzipSource() : std::string(kCpp1), c.packer);
        unsigned long n = 1;
        for (; n < kMaxAllocations; n++) {
            HostImage image = {111, 222, 333, nullptr};
            ArmedRun r = Armed(n, [&] { return ReadXpmImage(path.c_str(), &image); });
            EXPECT_EQ(r.counts.live, 0) << c.label << ": blocks leaked, allocation " << n;
            EXPECT_EQ(r.descriptors_left, 0) << c.label << ": descriptor leaked, allocation " << n;
            if (r.status == XpmSuccess) {
                EXPECT_EQ(image.width, 6u) << c.label << ", allocation " << n;
                EXPECT_EQ(image.height, 3u) << c.label << ", allocation " << n;
                EXPECT_EQ(image.ncolors, 5u) << c.label << ", allocation " << n;
                if (!r.counts.failed) break;
                continue;
            }
            EXPECT_EQ(r.status, XpmNoMemory) << c.label << ", allocation " << n << " failed";
            EXPECT_TRUE(image.width == 111 && image.height == 222 && image.ncolors == 333)
                << c.label << ": record written, allocation " << n;
        }
        ASSERT_LT(n, kMaxAllocations) << c.label;
        printf("header query (%s): %lu allocation points failed\n", c.label, n - 1);
        RecordProperty(std::string("query_") + c.label + "_points", (int)(n - 1));
    }
}

struct ReadCase {
    const char *label;
    const char *text;
    uint32_t width, height;
    const char *name;
    const char *packer;
};

// For a compressed file the module decompresses first, then libXpm parses
// the text, then the module converts. Where the failed block is one of
// libXpm's, the module must hand on what libXpm alone returns for the same
// failure on the plain text; where it is the module's, XpmNoMemory.
TEST_F(AllocFailureTest, FullRead) {
    const ReadCase cases[] = {{"cpp 1", kCpp1, 6, 3, "full.xpm", nullptr},
                              {"cpp 2", kCpp2, 4, 2, "full.xpm", nullptr},
                              {"cpp 1 gzip", kCpp1, 6, 3, "full.xpm.gz", kGzip},
                              {"cpp 2 LZW", kCpp2, 4, 2, "full.xpm.Z", kCompress}};
    const unsigned char kSentinel = 0xa5;
    for (const ReadCase &c : cases) {
        const std::string plain_path = dir.Path("plain.xpm");
        WriteFileBytes(plain_path, c.text);
        std::string path = dir.Path(c.name);
        WritePacked(path, c.text, c.packer);
        const size_t bytes = (size_t)c.width * c.height * 3;

        std::vector<unsigned char> reference(bytes);
        HostImage clean = {c.width, c.height, 0, reference.data()};
        ASSERT_EQ(ReadXpmImage(path.c_str(), &clean), XpmSuccess) << c.label;

        auto libxpm_alone = [&] {
            XpmImage xpm;
            int status = XpmReadFileToXpmImage(plain_path.c_str(), &xpm, nullptr);
            if (status == XpmSuccess) XpmFreeXpmImage(&xpm);
            return status;
        };
        const unsigned long libxpm_points = Armed(0, libxpm_alone).counts.calls;
        // The decompression's allocations, which come before libXpm's.
        auto read = [&](const std::string &name) {
            std::vector<unsigned char> scratch(bytes);
            HostImage image = {c.width, c.height, 0, scratch.data()};
            return ReadXpmImage(name.c_str(), &image);
        };
        const unsigned long first = Armed(0, [&] { return read(path); }).counts.calls -
                                    Armed(0, [&] { return read(plain_path); }).counts.calls;

        unsigned long n = 1;
        for (; n < kMaxAllocations; n++) {
            const bool libxpms = n > first && n <= first + libxpm_points;
            ArmedRun judge = Armed(libxpms ? n - first : 0, libxpm_alone);
            EXPECT_EQ(judge.counts.live, 0) << c.label << ": libXpm leaked, allocation " << n;
            EXPECT_EQ(judge.descriptors_left, 0) << c.label << ": libXpm left a descriptor open";

            std::vector<unsigned char> buffer(bytes, kSentinel);
            HostImage image = {c.width, c.height, 9999, buffer.data()};
            ArmedRun r = Armed(n, [&] { return ReadXpmImage(path.c_str(), &image); });
            EXPECT_EQ(r.counts.live, 0) << c.label << ": blocks leaked, allocation " << n;
            EXPECT_EQ(r.descriptors_left, 0) << c.label << ": descriptor leaked, allocation " << n;
            if (!r.counts.failed) {
                EXPECT_EQ(r.status, XpmSuccess) << c.label;
                EXPECT_TRUE(buffer == reference) << c.label;
                break;
            }
            int expected = libxpms ? judge.status : XpmNoMemory;
            if (expected == XpmSuccess) {
                // libXpm did without the block: the read must be unaffected.
                EXPECT_EQ(r.status, XpmSuccess) << c.label << ", allocation " << n;
                EXPECT_TRUE(buffer == reference) << c.label << ", allocation " << n;
                continue;
            }
            EXPECT_EQ(r.status, expected) << c.label << ": allocation " << n
                                          << " failed (libXpm makes the first " << libxpm_points << ")";
            EXPECT_TRUE(image.width == c.width && image.height == c.height && image.ncolors == 9999)
                << c.label << ": record written, allocation " << n;
            EXPECT_TRUE(buffer == std::vector<unsigned char>(bytes, kSentinel))
                << c.label << ": buffer written, allocation " << n;
        }
        ASSERT_LT(n, kMaxAllocations) << c.label;
        printf("full read (%s): %lu allocation points failed, %lu of them libXpm's, %lu decompression's\n",
               c.label, n - 1, libxpm_points, first);
        RecordProperty(std::string("read_") + c.label + "_points", (int)(n - 1));
    }
}

// 300 colours, so that the colour list and the lookup index of the
// collection both grow once.
std::vector<unsigned char> ManyColourPixels(uint32_t width, uint32_t height) {
    std::vector<unsigned char> pixels((size_t)width * height * 3);
    for (size_t k = 0; k < (size_t)width * height; k++) {
        uint32_t v = (uint32_t)k * 2654435761u % 16777216u;
        pixels[3 * k] = (unsigned char)v;
        pixels[3 * k + 1] = (unsigned char)(v >> 8);
        pixels[3 * k + 2] = (unsigned char)(v >> 16);
    }
    return pixels;
}

// Saves image (of pixels) to path with the n-th allocation failing: nothing
// leaks, and a save reported as done reads back.
ArmedRun ArmedSave(const std::string &path, const HostImage &image, const std::vector<unsigned char> &pixels,
                   unsigned long n) {
    ArmedRun r = Armed(n, [&] { return WriteXpmImage(path.c_str(), &image); });
    EXPECT_EQ(r.counts.live, 0) << "blocks leaked, allocation " << n;
    EXPECT_EQ(r.descriptors_left, 0) << "descriptor leaked, allocation " << n;
    if (r.status == XpmSuccess) {
        EXPECT_TRUE(ReadsBackAs(path, {image.width, image.height, pixels})) << "allocation " << n;
    }
    return r;
}

// The module allocates the whole XpmImage, then the names of the save
// (the target's, its private folder's and the new file's), before libXpm
// opens the file: a failure there is XpmNoMemory. After that the status is
// libXpm's, as libXpm alone gives it for the same failure, unless libXpm
// reported success for a file that is not complete. A failed save leaves
// nothing behind: the new file is renamed into place only when complete.
TEST_F(AllocFailureTest, WriteWithGrowingColourList) {
    const uint32_t width = 20, height = 15;
    std::vector<unsigned char> pixels = ManyColourPixels(width, height);
    const HostImage image = {width, height, 0, pixels.data()};
    std::string path = dir.Path("saved.xpm");

    auto build = [&](XpmImage *xpm) {
        memset(xpm, 0, sizeof *xpm);
        return BuildXpmImageFromPixels(width, height, pixels.data(), xpm);
    };
    XpmImage probe;
    const unsigned long build_points = Armed(0, [&] {
                                           int status = build(&probe);
                                           XpmFreeXpmImage(&probe);
                                           return status;
                                       }).counts.calls;
    ASSERT_EQ(build(&probe), XpmSuccess);
    ASSERT_EQ(probe.ncolors, 300u);
    const unsigned long libxpm_points =
        Armed(0, [&] { return XpmWriteFileFromXpmImage(path.c_str(), &probe, nullptr); }).counts.calls;
    XpmFreeXpmImage(&probe);
    unlink(path.c_str());
    const unsigned long all_points =
        Armed(0, [&] { return WriteXpmImage(path.c_str(), &image); }).counts.calls;
    unlink(path.c_str());
    ASSERT_GT(all_points, build_points + libxpm_points) << "the save's own names";
    const unsigned long module_points = all_points - libxpm_points;

    unsigned long n = 1;
    for (; n < kMaxAllocations; n++) {
        int judge = XpmSuccess;
        if (n > module_points) {
            XpmImage xpm;
            ASSERT_EQ(build(&xpm), XpmSuccess);
            unlink(path.c_str());
            ArmedRun lib = Armed(n - module_points,
                                 [&] { return XpmWriteFileFromXpmImage(path.c_str(), &xpm, nullptr); });
            XpmFreeXpmImage(&xpm);
            EXPECT_EQ(lib.counts.live, 0) << "libXpm leaked, its allocation " << n - module_points;
            EXPECT_EQ(lib.descriptors_left, 0) << "libXpm left a descriptor open";
            judge = lib.status;
        }
        unlink(path.c_str());
        ArmedRun r = ArmedSave(path, image, pixels, n);
        if (r.status == XpmSuccess) {
            if (!r.counts.failed) break;
            continue;
        }
        EXPECT_EQ(DirectoryEntries(dir.path), std::vector<std::string>{}) << "left behind, allocation " << n;
        if (n <= module_points) {
            EXPECT_EQ(r.status, XpmNoMemory) << "allocation " << n;
        } else if (judge == XpmSuccess) {
            // libXpm wrote on without the block; only an incomplete file
            // may turn that into a failure.
            EXPECT_EQ(r.status, XpmOpenFailed) << "allocation " << n;
        } else {
            EXPECT_EQ(r.status, judge) << "allocation " << n;
        }
    }
    ASSERT_LT(n, kMaxAllocations);
    printf("write (300 colours): %lu allocation points failed, %lu of them the module's (%lu for the save)\n",
           n - 1, module_points, module_points - build_points);
    RecordProperty("write_points", (int)(n - 1));
}

// Past 2^21 colours the colour collection moves its colours into a block
// with room for every colour beside a direct table. Whichever of its
// allocations fails, it reports XpmNoMemory with every block released, or
// (when only cutting the colour block back to the colours fails) the same
// colours. That cut-back is made once.
TEST_F(AllocFailureTest, CollectionPastTheLookupIndex) {
    const uint32_t width = 1500, height = 1500;  // 2,250,000 colours
    std::vector<unsigned char> pixels = ManyColourPixels(width, height);
    unsigned long n = 1;
    unsigned cut_backs = 0;
    for (; n < kMaxAllocations; n++) {
        ColorCollection collection;
        ArmedRun r = Armed(n, [&] { return CollectColors(width, height, pixels.data(), &collection); });
        if (r.status == XpmSuccess) {
            EXPECT_EQ(collection.count, width * height) << "allocation " << n;
            ReleaseColorCollection(&collection);
            if (!r.counts.failed) break;
            ++cut_backs;
            continue;
        }
        EXPECT_EQ(r.status, XpmNoMemory) << "allocation " << n;
        EXPECT_EQ(r.counts.live, 0) << "left allocated, allocation " << n;
    }
    ASSERT_LT(n, kMaxAllocations);
    // The index array, the first lookup index, at least one growth, the
    // two blocks of the direct table and the cut-back.
    EXPECT_GE(n - 1, 6u);
    EXPECT_EQ(cut_backs, 1u) << "the colour block is not cut back to the colours";
}

// A compressed save allocates again after libXpm, to compress the text and
// to decode and check what it wrote. Whichever allocation fails, the save either reads
// back or fails cleanly: XpmNoMemory or XpmOpenFailed, nothing leaked and
// nothing left behind, the old file kept.
TEST_F(AllocFailureTest, CompressedWriteFailsCleanly) {
    const uint32_t width = 20, height = 15;
    std::vector<unsigned char> pixels = ManyColourPixels(width, height);
    const HostImage image = {width, height, 0, pixels.data()};
    for (const char *name : {"saved.xpm.gz", "saved.xpm.Z"}) {
        TempDir folder;
        std::string path = folder.Path(name);
        unsigned char old_pixel[3] = {1, 2, 3};
        const HostImage old_image = {1, 1, 0, old_pixel};
        ASSERT_EQ(WriteXpmImage(path.c_str(), &old_image), XpmSuccess);
        unsigned long n = 1;
        for (; n < kMaxAllocations; n++) {
            const std::string before = ReadFileBytes(path);
            ArmedRun r = ArmedSave(path, image, pixels, n);
            if (r.status == XpmSuccess) {
                if (!r.counts.failed) break;
                continue;
            }
            EXPECT_TRUE(r.status == XpmNoMemory || r.status == XpmOpenFailed)
                << r.status << ", allocation " << n;
            EXPECT_TRUE(ReadFileBytes(path) == before) << "status " << r.status << ", allocation " << n;
            EXPECT_EQ(DirectoryEntries(folder.path), std::vector<std::string>{name}) << "allocation " << n;
        }
        ASSERT_LT(n, kMaxAllocations);
        printf("compressed write %s (300 colours): %lu allocation points failed\n", name, n - 1);
    }
}

}  // namespace
