// SPDX-License-Identifier: MIT
// The module's decoders and compressors against the programs libXpm used to
// run for them: files compress writes (every code width, block mode or not)
// decode to their text, and what the module writes decodes, in gzip -d and
// in ncompress's own uncompress, to exactly the text it was given.
#include "gtest_xpm.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "codec/compression.h"
#include "codec/decompression.h"
#include "codec/formats.h"
#include "files/files.h"
#include "test_files.h"

namespace {

const char kCompress[] = "/usr/bin/compress";
const char kUncompress[] = "/usr/bin/uncompress.real";

bool HavePeers() {
    return access(kCompress, X_OK) == 0 && access(kUncompress, X_OK) == 0;
}

// Texts that take the coders through their cases: empty, one byte, XPM
// text, a run long enough to fill the table with one string each, random
// bytes (the table fills and, with compress's ratio check, is cleared), and
// a text that changes character half way, so that a full table stops
// fitting and is cleared.
std::vector<std::pair<std::string, std::string>> Texts() {
    std::mt19937 rng(23);
    std::string random(300000, '\0');
    for (char &c : random) c = (char)(rng() & 0xff);
    std::string xpm = "/* XPM */\nstatic char *x[] = {\n\"200 300 3 1\",\n\"a c #ff0000\",\n\"b c None\",\n";
    for (int y = 0; y < 300; y++) {
        xpm += "\"";
        for (int x = 0; x < 200; x++) xpm += "ab."[(x * x + y * 7 + (int)(rng() % 3 == 0)) % 3];
        xpm += "\",\n";
    }
    xpm += "};\n";
    std::string changing;
    for (int i = 0; i < 400000; i++) changing += (char)('a' + (i < 200000 ? i % 7 : (int)(rng() % 26)));
    return {
        {"empty", ""},
        {"one byte", "x"},
        {"XPM text", xpm},
        {"long run", std::string(3000000, 'a')},
        {"random bytes", random},
        {"regular then random", changing},
    };
}

// Decodes the compressed file at path with the module's decoder.
int DecodeFile(const std::string &path, std::string *text) {
    int fd = OpenFileForReading(path.c_str());
    if (fd < 0) return XpmOpenFailed;
    Decompression *d = nullptr;
    int status = StartDecompression(fd, &d);
    if (status != XpmSuccess) return status;
    text->clear();
    std::vector<unsigned char> chunk(100000);
    long n;
    int failure = 0;
    while ((n = Decompress(d, chunk.data(), chunk.size(), &failure)) > 0)
        text->append((char *)chunk.data(), n);
    EndDecompression(d);
    return n < 0 ? failure : XpmSuccess;
}

// Compresses the file at plain into packed with the module's compressor.
int CompressWith(int (*compress)(int, int), const std::string &plain, const std::string &packed) {
    int in = open(plain.c_str(), O_RDONLY);
    int out = open(packed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int status = in >= 0 && out >= 0 ? compress(in, out) : XpmOpenFailed;
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    return status;
}

// gzip -d, the program libXpm ran for ".Z" and ".gz" names, on the file at
// packed, its output in unpacked: true when it exits with 0.
bool GunzipFile(const std::string &packed, const std::string &unpacked) {
    int rc = system(("/bin/gzip -dc < '" + packed + "' > '" + unpacked + "' 2>/dev/null").c_str());
    return WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

class CompressedCodecsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HavePeers()) GTEST_SKIP() << "needs Debian's ncompress (compress, uncompress.real)";
    }
    TempDir dir;
};

// Every width compress offers, with and without block mode (-C writes
// compress 2.0's format). gzip -d, which libXpm ran for ".Z" names, is the
// judge: what it decodes the module decodes to the same text, and where it
// fails (it reads neither -C output nor a full table of 9-bit codes as
// ncompress writes them) the module fails too, or gives the same bytes.
TEST_F(CompressedCodecsTest, DecoderReadsWhatGzipReads) {
    int agreed = 0, refused = 0;
    for (const auto &text : Texts()) {
        std::string plain = dir.Path("plain");
        WriteFileBytes(plain, text.second);
        for (int bits = 9; bits <= 16; bits++) {
            for (const char *mode : {"", "-C "}) {
                SCOPED_TRACE(text.first + ", -b " + std::to_string(bits) + " " + mode);
                std::string packed = dir.Path("packed.Z");
                std::string command = std::string(kCompress) + " -c -b " + std::to_string(bits) + " " + mode +
                                      "< '" + plain + "' > '" + packed + "'";
                // compress exits 2 when the output is larger than the input.
                int rc = system(command.c_str());
                ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) <= 2) << command;
                std::string unpacked = dir.Path("gzip-out");
                const bool gzip_ok = GunzipFile(packed, unpacked);
                const std::string gzip_out = ReadFileBytes(unpacked);
                std::string decoded;
                const int status = DecodeFile(packed, &decoded);
                if (gzip_ok) {
                    EXPECT_EQ(status, XpmSuccess);
                    EXPECT_TRUE(decoded == text.second)
                        << decoded.size() << " bytes for " << text.second.size();
                    agreed++;
                } else if (status != XpmFileInvalid) {
                    EXPECT_EQ(status, XpmSuccess);
                    EXPECT_TRUE(decoded == gzip_out) << "gzip fails; the module gives other bytes";
                } else {
                    refused++;
                }
            }
        }
    }
    EXPECT_GE(agreed, 6 * 7) << "every block-mode width from 10 bits on, for every text";
    printf("%d files decoded as gzip decodes them; %d that gzip fails on refused\n", agreed, refused);
}

// The module's ".Z" and ".gz" output, decoded by the peers and by the module.
TEST_F(CompressedCodecsTest, PeersDecodeWhatTheModuleWrites) {
    const struct {
        const char *label;
        int (*compress)(int, int);
        std::vector<std::string> decoders;
    } coders[] = {
        {"LZW", CompressLzw, {std::string(kUncompress) + " -c", "/bin/gzip -dc"}},
        {"gzip", CompressGzip, {"/bin/gzip -dc"}},
    };
    for (const auto &coder : coders) {
        for (const auto &text : Texts()) {
            SCOPED_TRACE(std::string(coder.label) + ", " + text.first);
            std::string plain = dir.Path("plain"), packed = dir.Path("packed");
            WriteFileBytes(plain, text.second);
            ASSERT_EQ(CompressWith(coder.compress, plain, packed), XpmSuccess);
            for (const std::string &decoder : coder.decoders) {
                std::string out = CommandOutput(decoder + " < '" + packed + "'");
                EXPECT_TRUE(out == text.second) << decoder << ": " << out.size() << " bytes";
            }
            std::string decoded;
            ASSERT_EQ(DecodeFile(packed, &decoded), XpmSuccess);
            EXPECT_TRUE(decoded == text.second);
            // As compact as the usual tools, give or take: the same method.
            const size_t size = ReadFileBytes(packed).size();
            std::string peer =
                CommandOutput(std::string(coder.compress == CompressLzw ? kCompress : "/bin/gzip") +
                              " -c < '" + plain + "'");
            EXPECT_LE(size, peer.size() + peer.size() / 20 + 16)
                << "module " << size << ", peer " << peer.size();
        }
    }
}

// 9-bit codes packed least significant bit first, as compress writes them;
// after a clear code the rest of its group of eight is padding.
std::string NineBitCodes(const std::vector<unsigned> &codes) {
    std::string out = "\x1f\x9d\x89";  // 9 bits at most, block mode
    uint32_t bits = 0;
    unsigned count = 0, in_group = 0;
    auto put = [&](unsigned code) {
        bits |= code << count;
        count += 9;
        while (count >= 8) {
            out += (char)(bits & 0xff);
            bits >>= 8;
            count -= 8;
        }
        in_group = (in_group + 1) % 8;
    };
    for (unsigned code : codes) {
        put(code);
        if (code == kLzwClearCode) {
            while (in_group != 0) put(0);
        }
    }
    if (count > 0) out += (char)(bits & 0xff);
    return out;
}

// 256 codes fill a 9-bit table; the clear code after them is where gzip
// already reads 10-bit codes and ncompress still 9-bit ones. Taking the
// clear code as ncompress does gave bytes that gzip, libXpm's decompressor,
// refuses as corrupt (found by the decompression fuzzer).
TEST(LzwDecoderTest, RefusesAnyCodeOnceANineBitTableIsFull) {
    TempDir dir;
    std::vector<unsigned> codes(256, 'a');
    codes.push_back(kLzwClearCode);
    codes.push_back('z');
    const std::string packed = dir.Path("full.Z");
    WriteFileBytes(packed, NineBitCodes(codes));
    std::string decoded;
    EXPECT_EQ(DecodeFile(packed, &decoded), XpmFileInvalid);

    const std::string unpacked = dir.Path("gzip-out");
    const bool gzip_ok = GunzipFile(packed, unpacked);
    EXPECT_FALSE(gzip_ok && ReadFileBytes(unpacked) == std::string(256, 'a') + "z")
        << "gzip reads on past the full table as ncompress does";

    // One code fewer leaves the table one entry short of full: the clear
    // code is taken, by gzip and the module alike.
    codes.erase(codes.begin());
    WriteFileBytes(packed, NineBitCodes(codes));
    ASSERT_EQ(DecodeFile(packed, &decoded), XpmSuccess);
    EXPECT_EQ(decoded, std::string(255, 'a') + "z");
    EXPECT_TRUE(GunzipFile(packed, unpacked));
    EXPECT_EQ(ReadFileBytes(unpacked), decoded);
}

// The decoder works on any split of its input and output: one byte in and
// one byte of room at a time gives what one call gives.
TEST_F(CompressedCodecsTest, LzwDecoderTakesAnySplit) {
    std::string plain = dir.Path("plain"), packed = dir.Path("packed.Z");
    const std::string text = Texts()[2].second + Texts()[5].second;
    WriteFileBytes(plain, text);
    ASSERT_EQ(CompressWith(CompressLzw, plain, packed), XpmSuccess);
    const std::string data = ReadFileBytes(packed);
    LzwDecoder *d = NewLzwDecoder();
    ASSERT_NE(d, nullptr);
    std::string out;
    for (size_t i = 0; i < data.size(); i++) {
        const unsigned char *in = (const unsigned char *)data.data() + i;
        size_t in_len = 1;
        int rc;
        do {
            unsigned char byte;
            unsigned char *o = &byte;
            size_t room = 1;
            rc = LzwDecode(d, &in, &in_len, &o, &room);
            ASSERT_NE(rc, kLzwBadData) << "at input byte " << i;
            if (room == 0) out += (char)byte;
        } while (rc == kLzwOutputFull || in_len > 0);
    }
    EXPECT_TRUE(LzwDecodeComplete(d));
    FreeLzwDecoder(d);
    EXPECT_TRUE(out == text) << out.size() << " bytes for " << text.size();
}

}  // namespace
