// SPDX-License-Identifier: MIT
// Files written by the module open with the same pixels in other XPM
// readers: ImageMagick, netpbm's xpmtoppm and Pillow, for the colour counts
// each of them supports. Other XPM writers give colour n the module's code.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "libxpm.h"
#include "plugin/plugin.h"
#include "test_files.h"

namespace {

struct Peer {
    const char *name;
    const char *program;  // must be executable for the peer to run
    const char *command;  // %s is the XPM file; PPM comes out on stdout
    uint32_t max_colors;  // the most colours the peer reads
    bool reads_gzip;
};

const Peer kPeers[] = {
    {"ImageMagick", "/usr/bin/convert", "/usr/bin/convert '%s' ppm:-", 65536, true},
    // xpmtoppm answers "Color name in raster is not in color map" for every
    // 4-character file, libXpm's own included.
    {"netpbm", "/usr/bin/xpmtoppm", "/usr/bin/xpmtoppm '%s'", 65536, false},
    {"Pillow", "/usr/bin/python3",
     "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGB'); "
     "sys.stdout.buffer.write(b'P6 %%d %%d 255\\n' %% im.size + im.tobytes())\" '%s'",
     92, false},
};

void PrintTo(const Peer &peer, std::ostream *os) {
    *os << peer.name;
}

struct Case {
    uint32_t width, height, ncolors;
};

// Colour k of the image; the set covers all three channels and black.
std::vector<unsigned char> Pixels(const Case &c) {
    std::vector<unsigned char> bgr((size_t)c.width * c.height * 3);
    for (size_t k = 0; k < (size_t)c.width * c.height; k++) {
        uint32_t v = (uint32_t)(k % c.ncolors) * 2654435761u % 16777216u;
        bgr[3 * k] = (unsigned char)(v >> 16);
        bgr[3 * k + 1] = (unsigned char)(v >> 8);
        bgr[3 * k + 2] = (unsigned char)v;
    }
    return bgr;
}

// The raster of a binary PPM with maxval 255, as RGB bytes; empty when the
// data is not one.
std::string PpmRaster(const std::string &ppm, uint32_t *width, uint32_t *height) {
    size_t pos = 0;
    unsigned values[3];
    if (ppm.compare(0, 2, "P6") != 0) return "";
    pos = 2;
    for (unsigned &v : values) {
        while (pos < ppm.size() && (isspace((unsigned char)ppm[pos]) || ppm[pos] == '#')) {
            if (ppm[pos] == '#') {
                while (pos < ppm.size() && ppm[pos] != '\n') pos++;
            } else {
                pos++;
            }
        }
        v = 0;
        while (pos < ppm.size() && isdigit((unsigned char)ppm[pos])) v = v * 10 + (ppm[pos++] - '0');
    }
    if (values[2] != 255) return "";
    *width = values[0];
    *height = values[1];
    return ppm.substr(pos + 1);
}

class PeersTest : public ::testing::TestWithParam<Peer> {};

TEST_P(PeersTest, OpensModuleFilesWithTheSamePixels) {
    const Peer &peer = GetParam();
    if (access(peer.program, X_OK) != 0) GTEST_SKIP() << peer.program << " is not installed";
    // Square-ish images keep rows short (xpmtoppm refuses lines over 8 KiB)
    // and cover the cpp boundaries 92/93, 8,464/8,465 and 65,536/65,537.
    const Case cases[] = {{4, 3, 1},      {10, 10, 92},      {10, 10, 93},     {92, 92, 8464},
                          {93, 92, 8465}, {256, 256, 65536}, {257, 256, 65537}};
    TempDir dir;
    for (const Case &c : cases) {
        if (c.ncolors > peer.max_colors) continue;
        for (bool gzip : {false, true}) {
            if (gzip && (!peer.reads_gzip || c.ncolors > 8465)) continue;
            std::vector<unsigned char> bgr = Pixels(c);
            std::string path = dir.Path(gzip ? "peer.xpm.gz" : "peer.xpm");
            HostImage image = {c.width, c.height, 0, bgr.data()};
            ASSERT_EQ(WriteXpmImage(path.c_str(), &image), XpmSuccess);
            char command[1024];
            snprintf(command, sizeof command, peer.command, path.c_str());
            uint32_t w = 0, h = 0;
            std::string raster = PpmRaster(CommandOutput(std::string(command) + " 2>/dev/null"), &w, &h);
            std::string label =
                std::string(peer.name) + " " + std::to_string(c.ncolors) + " colours" + (gzip ? " gzip" : "");
            ASSERT_EQ(w, c.width) << label;
            ASSERT_EQ(h, c.height) << label;
            ASSERT_EQ(raster.size(), bgr.size()) << label;
            size_t mismatches = 0;
            for (size_t k = 0; k < bgr.size(); k += 3) {
                if ((unsigned char)raster[k] != bgr[k + 2] || (unsigned char)raster[k + 1] != bgr[k + 1] ||
                    (unsigned char)raster[k + 2] != bgr[k]) {
                    mismatches++;
                }
            }
            EXPECT_EQ(mismatches, 0u) << label;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, PeersTest, ::testing::ValuesIn(kPeers),
                         [](const ::testing::TestParamInfo<Peer> &info) {
                             return std::string(info.param.name);
                         });

struct CodeWriter {
    const char *name;
    const char *program;  // must be executable for the writer to run
    const char *command;  // the first %s is a PPM file, the second the XPM file to write
    uint32_t max_colors;  // the most colours the writer keeps, with codes in the module's order
};

const CodeWriter kCodeWriters[] = {
    // ImageMagick reduces a picture of more colours to 256.
    {"ImageMagick", "/usr/bin/convert", "/usr/bin/convert '%s' '%s'", 256},
    // From two characters on, ppmtoxpm puts the most significant one first.
    {"netpbm", "/usr/bin/ppmtoxpm", "/usr/bin/ppmtoxpm '%s' > '%s'", 92},
};

void PrintTo(const CodeWriter &writer, std::ostream *os) {
    *os << writer.name;
}

// The codes of a file's colour table in order, as libXpm reads them; empty
// when libXpm cannot read the file.
std::vector<std::string> CodesOf(const std::string &path) {
    std::vector<std::string> codes;
    XpmImage image;
    if (XpmReadFileToXpmImage(path.c_str(), &image, nullptr) != XpmSuccess) return codes;
    for (unsigned n = 0; n < image.ncolors; n++) codes.push_back(image.colorTable[n].string);
    XpmFreeXpmImage(&image);
    return codes;
}

class CodeWritersTest : public ::testing::TestWithParam<CodeWriter> {};

// The code alphabet and its order are those of other XPM writers: the same
// colour count gives the same codes in the same order, whichever colour
// each writer puts where.
TEST_P(CodeWritersTest, NumberTheColourTableWithTheModulesCodes) {
    const CodeWriter &writer = GetParam();
    if (access(writer.program, X_OK) != 0) GTEST_SKIP() << writer.program << " is not installed";
    const Case cases[] = {{92, 1, 92}, {16, 16, 256}};
    TempDir dir;
    const std::string ppm = dir.Path("in.ppm"), theirs = dir.Path("theirs.xpm"), ours = dir.Path("ours.xpm");
    for (const Case &c : cases) {
        if (c.ncolors > writer.max_colors) continue;
        std::string label = std::string(writer.name) + " " + std::to_string(c.ncolors) + " colours";
        std::vector<unsigned char> bgr = Pixels(c);
        std::string bytes = "P6 " + std::to_string(c.width) + " " + std::to_string(c.height) + " 255\n";
        for (size_t k = 0; k < bgr.size(); k += 3) {
            bytes += {(char)bgr[k + 2], (char)bgr[k + 1], (char)bgr[k]};
        }
        WriteFileBytes(ppm, bytes);
        char command[1024];
        snprintf(command, sizeof command, writer.command, ppm.c_str(), theirs.c_str());
        CommandOutput(std::string(command) + " 2>/dev/null");
        HostImage image = {c.width, c.height, 0, bgr.data()};
        ASSERT_EQ(WriteXpmImage(ours.c_str(), &image), XpmSuccess) << label;
        std::vector<std::string> their_codes = CodesOf(theirs), our_codes = CodesOf(ours);
        ASSERT_EQ(their_codes.size(), c.ncolors) << label;
        ASSERT_EQ(our_codes.size(), c.ncolors) << label;
        size_t first = 0;
        while (first < c.ncolors && their_codes[first] == our_codes[first]) first++;
        EXPECT_EQ(first, c.ncolors) << label << ": colour " << first << " is \"" << their_codes[first]
                                    << "\" there, \"" << our_codes[first] << "\" here";
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, CodeWritersTest, ::testing::ValuesIn(kCodeWriters),
                         [](const ::testing::TestParamInfo<CodeWriter> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
