// SPDX-License-Identifier: MIT
// Compressed files read inside the module, judged by what libXpm parses:
// every file of the corpus, gzip'd and compress'd by the real programs,
// reads as the plain file does (status, size, colours, pixels); damaged
// data gives what libXpm, reading through gzip, gives, or XpmFileInvalid;
// and a file that expands to gigabytes is held to the bound the image it
// declares allows.
#include "gtest_xpm.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "libxpm_input/libxpm_input.h"
#include "plugin/plugin.h"
#include "query/query.h"
#include "saved_image.h"
#include "test_files.h"

// The crashers of the corpus show two leaks inside libXpm itself (see
// fuzz/lsan.supp), which the module cannot reach.
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_suppressions() {
    return "leak:xpmParseColors\nleak:libXpm.so\n";
}

namespace {

const std::string kSource = XPMPLUGIN_SOURCE_DIR;

// What ReadXpm makes of a file, both calls.
struct Reading {
    int query_status;
    uint32_t width, height, ncolors;
    int read_status;
    std::vector<unsigned char> pixels;
    bool operator==(const Reading &o) const {
        return query_status == o.query_status && width == o.width && height == o.height &&
               ncolors == o.ncolors && read_status == o.read_status && pixels == o.pixels;
    }
};

std::string Describe(const Reading &r) {
    return "query " + std::to_string(r.query_status) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height) + " " + std::to_string(r.ncolors) + " colours, full read " +
           std::to_string(r.read_status);
}

// Images larger than this are compared by their statuses and numbers only.
const uint64_t kLargestBuffer = 64u << 20;

Reading ReadThrough(const std::string &path) {
    Reading r = {0, 0, 0, 0, 0, {}};
    HostImage image = {0, 0, 0, nullptr};
    r.query_status = ReadXpmImage(path.c_str(), &image);
    r.width = image.width;
    r.height = image.height;
    r.ncolors = image.ncolors;
    r.read_status = 99;
    uint64_t bytes = (uint64_t)image.width * image.height * 3;
    if (r.query_status == XpmSuccess && bytes <= kLargestBuffer) {
        r.pixels.assign((size_t)bytes, 0x5a);
        image.pixels = r.pixels.data();
        r.read_status = ReadXpmImage(path.c_str(), &image);
        r.ncolors = image.ncolors;
    }
    return r;
}

// libXpm's own full read of path (through gzip for a compressed name, whose
// complaints go nowhere).
int LibXpmStatus(const std::string &path) {
    fflush(stderr);
    int saved = dup(2);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    XpmImage xpm;
    int status = XpmReadFileToXpmImage(path.c_str(), &xpm, nullptr);
    if (status == XpmSuccess) XpmFreeXpmImage(&xpm);
    if (saved >= 0) dup2(saved, 2);
    if (saved >= 0) close(saved);
    if (null >= 0) close(null);
    return status;
}

void RunTool(const std::string &command) {
    int rc = system(command.c_str());
    // compress exits 2 when its output is larger than its input.
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) <= 2) << command;
}

std::vector<std::string> FilesIn(const std::string &folder) {
    std::vector<std::string> files;
    for (const std::string &name : DirectoryEntries(folder)) files.push_back(folder + "/" + name);
    return files;
}

class CompressedReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (access("/usr/bin/compress", X_OK) != 0) GTEST_SKIP() << "needs Debian's ncompress";
    }
    TempDir dir;
};

// The plain texts of the corpus: the samples, the read fuzzer's corpus, the
// crashers (each compressed one decompressed by gzip first), files the
// module writes at every number of characters per pixel, and syntax
// variants.
std::vector<std::string> CorpusTexts(const TempDir &dir) {
    std::vector<std::string> texts;
    std::vector<std::string> files = FilesIn(kSource + "/samples");
    for (const std::string &f : FilesIn(kSource + "/fuzz/corpus/read")) files.push_back(f);
    for (const std::string &f : FilesIn(kSource + "/tests/crashers")) files.push_back(f);
    for (const std::string &f : files) {
        const bool gz = f.size() > 3 && f.compare(f.size() - 3, 3, ".gz") == 0;
        texts.push_back(gz ? CommandOutput("/bin/gzip -dc < '" + f + "' 2>/dev/null") : ReadFileBytes(f));
    }
    const uint32_t colours[] = {2, 90, 500, 9000, 70000};
    for (uint32_t n : colours) {
        TestImage image = MakeNoisyImage(n > 8000 ? 300 : 64, n > 8000 ? 240 : 48, n, n);
        HostImage record = image.Record();
        std::string path = dir.Path("written.xpm");
        if (WriteXpmImage(path.c_str(), &record) == XpmSuccess) texts.push_back(ReadFileBytes(path));
    }
    const std::string c3 = "/* XPM */\nstatic char *x[] = {\n";
    texts.push_back(c3 + "\"2 2 2 1\",\n\"a c red\",\n\"b c #00f\",\n\"ab\",\n\"ba\"};\n");
    texts.push_back(c3 + "/* \xff comment */\"2 1 1 1\",\n\"a c #fff\",\n\"aa\"};\n");
    texts.push_back(
        std::string("/* XPM */\r\nstatic char *x[] = {\r\n\"1 1 1 1\",\r\n\"a c #123\",\r\n\"a\"};\r\n"));
    static const char kNulInRow[] = "\"2 1 1 1\",\n\"a c #fff\",\n\"a\0\"};\n";
    texts.push_back(c3 + std::string(kNulInRow, sizeof kNulInRow - 1));
    texts.push_back(c3 + "\"2 1 1 1\",\n\"a c #fff\",\n\"a");  // cut short
    texts.push_back("not an XPM file at all\n");
    return texts;
}

TEST_F(CompressedReadTest, CorpusReadsAsThePlainFile) {
    const std::vector<std::string> texts = CorpusTexts(dir);
    ASSERT_GT(texts.size(), 25u);
    int successes = 0;
    for (size_t i = 0; i < texts.size(); i++) {
        SCOPED_TRACE("corpus text " + std::to_string(i) + " of " + std::to_string(texts[i].size()) +
                     " bytes");
        const std::string plain = dir.Path("plain.xpm");
        WriteFileBytes(plain, texts[i]);
        RunTool("/bin/gzip -c -n < '" + plain + "' > '" + plain + ".gz'");
        RunTool("/usr/bin/compress -c < '" + plain + "' > '" + plain + ".Z'");
        const Reading expected = ReadThrough(plain);
        if (expected.read_status == XpmSuccess) successes++;
        for (const char *suffix : {".gz", ".Z"}) {
            SCOPED_TRACE(suffix);
            const std::string packed = plain + suffix;
            const Reading got = ReadThrough(packed);
            EXPECT_TRUE(got == expected) << Describe(got) << " for the plain file's " << Describe(expected);
            // libXpm itself, reading the compressed file through gzip.
            if (expected.query_status == XpmSuccess) {
                EXPECT_EQ(LibXpmStatus(packed), LibXpmStatus(plain));
            }
        }
        // The name.Z fallback, decompressed as well.
        unlink((plain + ".gz").c_str());
        unlink(plain.c_str());
        EXPECT_TRUE(ReadThrough(plain) == expected) << "through the name.Z fallback";
    }
    EXPECT_GT(successes, 15);
}

std::string Lzw(const TempDir &dir, const std::string &bytes, const char *options = "") {
    WriteFileBytes(dir.Path("lzw-in"), bytes);
    return CommandOutput(std::string("/usr/bin/compress -c ") + options + " < '" + dir.Path("lzw-in") + "'");
}

enum Damage {
    kBadCrc,
    kBadLength,
    kCutInTrailer,
    kCutInData,
    kTrailingText,
    kTrailingZeros,
    kTrailingLone1f,
    kTrailingBrokenMember,
    kThreeMembers,
    kGzipThenLzw,
    kPackAfterGzip,
    kDistanceTooFar,
    kLzwUndefinedCode,
    kLzwCut,
    kLzwTrailingBytes,
    kLzw9BitsFull,
    kLzwCompatible,
};

struct DamageCase {
    const char *label;
    Damage damage;
    const char *name;
    int libxpm;  // libXpm's full read through gzip, measured
    int module;  // the module's full read
};

// libXpm reads a compressed name through gzip -dc and ignores gzip's exit
// status: gzip writes what it decoded before it stops at damage, so a
// broken trailer or a broken member after complete data gives libXpm the
// whole text. The module checks what it decodes and refuses such data
// rather than parse what may be wrong.
const DamageCase kDamageCases[] = {
    {"gzip CRC wrong", kBadCrc, "a.xpm.gz", XpmSuccess, XpmFileInvalid},
    {"gzip length wrong", kBadLength, "a.xpm.gz", XpmSuccess, XpmFileInvalid},
    {"gzip cut in its trailer", kCutInTrailer, "a.xpm.gz", XpmSuccess, XpmFileInvalid},
    {"gzip cut in its data", kCutInData, "a.xpm.gz", XpmFileInvalid, XpmFileInvalid},
    {"trailing text after gzip", kTrailingText, "a.xpm.gz", XpmSuccess, XpmSuccess},
    {"trailing zeros after gzip", kTrailingZeros, "a.xpm.gz", XpmSuccess, XpmSuccess},
    {"a lone 0x1f after gzip", kTrailingLone1f, "a.xpm.gz", XpmSuccess, XpmSuccess},
    {"a broken second member", kTrailingBrokenMember, "a.xpm.gz", XpmSuccess, XpmFileInvalid},
    {"three gzip members", kThreeMembers, "a.xpm.gz", XpmSuccess, XpmSuccess},
    {"gzip member, then LZW data", kGzipThenLzw, "a.xpm.gz", XpmSuccess, XpmSuccess},
    {"pack data after gzip", kPackAfterGzip, "a.xpm.gz", XpmSuccess, XpmFileInvalid},
    {"gzip distance before the start", kDistanceTooFar, "a.xpm.gz", XpmSuccess, XpmFileInvalid},
    {"LZW code not yet defined", kLzwUndefinedCode, "a.xpm.Z", XpmFileInvalid, XpmFileInvalid},
    {"LZW cut short", kLzwCut, "a.xpm.Z", XpmFileInvalid, XpmFileInvalid},
    {"LZW with bytes appended", kLzwTrailingBytes, "a.xpm.Z", XpmSuccess, XpmFileInvalid},
    {"LZW of 9-bit codes, table full", kLzw9BitsFull, "a.xpm.Z", XpmFileInvalid, XpmFileInvalid},
    {"LZW as compress -C writes it", kLzwCompatible, "a.xpm.Z", XpmFileInvalid, XpmFileInvalid},
};

std::string Damaged(const TempDir &dir, Damage damage, const std::string &text) {
    std::string gz = GzipMember(text);
    const size_t n = gz.size();
    switch (damage) {
        case kBadCrc:
            gz[n - 8] ^= 1;
            return gz;
        case kBadLength:
            gz[n - 4] ^= 1;
            return gz;
        case kCutInTrailer:
            return gz.substr(0, n - 3);
        case kCutInData:
            return gz.substr(0, n / 2);
        case kTrailingText:
            return gz + "trailing text";
        case kTrailingZeros:
            return gz + std::string(100, '\0');
        case kTrailingLone1f:
            return gz + "\x1f";
        case kTrailingBrokenMember:
            return gz + "\x1f\x8b\x08\x00garbage";
        case kThreeMembers:
            return GzipMember(text.substr(0, 100)) + GzipMember(text.substr(100, 5000)) +
                   GzipMember(text.substr(5100));
        case kGzipThenLzw:
            return GzipMember(text.substr(0, 3000)) + Lzw(dir, text.substr(3000));
        case kPackAfterGzip:
            return gz + "\x1f\x1e" + std::string(20, '\0');
        case kDistanceTooFar:
            return ReadFileBytes(kSource + "/tests/crashers/query-gzip-invalid-distance.xpm.gz");
        case kLzwUndefinedCode: {
            std::string z = Lzw(dir, text);
            // Half way: all ones, a code far beyond the table.
            for (size_t i = z.size() / 2; i < z.size() / 2 + 4; i++) z[i] = '\xff';
            return z;
        }
        case kLzwCut: {
            std::string z = Lzw(dir, text);
            return z.substr(0, z.size() / 2);
        }
        case kLzwTrailingBytes:
            return Lzw(dir, text) + std::string(40, '\xff');
        case kLzw9BitsFull:
            return Lzw(dir, text, "-b 9");
        case kLzwCompatible:
            return Lzw(dir, text, "-C");
    }
    return "";
}

TEST_F(CompressedReadTest, DamagedDataGivesLibXpmsResultOrFileInvalid) {
    const TestImage image = MakeNoisyImage(300, 100, 60, 7);
    HostImage record = image.Record();
    ASSERT_EQ(WriteXpmImage(dir.Path("image.xpm").c_str(), &record), XpmSuccess);
    const std::string text = ReadFileBytes(dir.Path("image.xpm"));
    const Reading plain = ReadThrough(dir.Path("image.xpm"));
    ASSERT_EQ(plain.read_status, XpmSuccess);
    for (const DamageCase &c : kDamageCases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.Path(c.name);
        WriteFileBytes(path, Damaged(dir, c.damage, text));
        const int judge = LibXpmStatus(path);
        EXPECT_EQ(judge, c.libxpm) << "libXpm through gzip gave " << judge << " (the table says " << c.libxpm
                                   << ")";
        const Reading got = ReadThrough(path);
        EXPECT_EQ(got.read_status == 99 ? got.query_status : got.read_status, c.module);
        if (got.read_status == XpmSuccess) {
            EXPECT_EQ(judge, XpmSuccess) << "the module read what libXpm does not";
            EXPECT_TRUE(got.pixels == plain.pixels) << "other pixels than the plain file's";
        } else {
            const int status = got.read_status == 99 ? got.query_status : got.read_status;
            EXPECT_TRUE(status == judge || status == XpmFileInvalid) << status;
        }
        // The query reads as far as the values line, which every case has.
        if (got.query_status == XpmSuccess) {
            EXPECT_TRUE(got.width == plain.width && got.height == plain.height &&
                        got.ncolors == plain.ncolors);
        }
        unlink(path.c_str());
    }
}

// LZW data of size blank bytes, written code by code: a blank, then each
// next code the run one longer than the last (each defines itself), and
// once the table is full the longest run again and again.
std::string LzwBlanks(uint64_t size) {
    std::string out = "\x1f\x9d\x90";
    uint64_t bits = 0;
    unsigned count = 0, width = 9, group = 0;
    uint32_t free_entry = 257;
    auto put = [&](uint32_t code, unsigned n) {
        bits |= (uint64_t)code << count;
        count += n;
        while (count >= 8) {
            out += (char)(bits & 0xff);
            bits >>= 8;
            count -= 8;
        }
    };
    uint64_t done = 0;
    uint32_t code = ' ';
    while (done < size) {
        put(code, width);
        group = (group + 1) % 8;
        done += code == ' ' ? 1 : code - 255;
        if (free_entry < 65536) {
            code = free_entry++;
        } else {
            code = 65535;
        }
        if (free_entry > (1u << width) - 1 && width < 16) {
            for (; group != 0; group = (group + 1) % 8) put(0, width);
            width++;
        }
    }
    if (count > 0) put(0, 8 - count);
    return out;
}

// Bombs: a complete 16 x 16 image in a first gzip member, then 4 GiB of
// blanks, in 4096 gzip members of 1 MiB (about 4 MB on disk: deflate
// expands at most about 1,000 times, so 4 GiB cannot come from less) or
// as LZW data (about 200 KB: a 16-bit table of runs). libXpm stops reading
// after the last row, so the module hands it the text only up to the
// image's bound: the read succeeds with the plain file's pixels, and the
// module holds no more than the bound. The child runs under a file-size
// limit just above the bound, which the in-memory file counts against, so
// a read that held more would fail.
TEST_F(CompressedReadTest, BombIsHeldToTheDeclaredImage) {
    const TestImage image = MakeTestImage(16, 16, 5, 3);
    HostImage record = image.Record();
    ASSERT_EQ(WriteXpmImage(dir.Path("icon.xpm").c_str(), &record), XpmSuccess);
    const std::string text = ReadFileBytes(dir.Path("icon.xpm"));
    XpmHeaderValues values = {16, 16, 5, 1};
    const uint64_t bound = DecompressedTextBound(&values);
    ASSERT_LT(bound, (uint64_t)32 << 20);

    std::string gz_bomb = GzipMember(text);
    const std::string blanks = GzipMember(std::string(1 << 20, ' '));
    for (int i = 0; i < 4096; i++) gz_bomb += blanks;
    WriteFileBytes(dir.Path("bomb.xpm.gz"), gz_bomb);
    const std::string lzw_bomb = GzipMember(text) + LzwBlanks((uint64_t)4 << 30);
    WriteFileBytes(dir.Path("bomb.xpm.Z"), lzw_bomb);
    printf("bombs of 4 GiB: gzip %zu bytes, LZW %zu bytes\n", gz_bomb.size(), lzw_bomb.size());

    for (const char *name : {"bomb.xpm.gz", "bomb.xpm.Z"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.Path(name);
        struct rusage before;
        getrusage(RUSAGE_SELF, &before);
        fflush(stdout);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            signal(SIGXFSZ, SIG_DFL);  // a write past the limit ends the child
            struct rlimit limit = {(rlim_t)bound + 4096, (rlim_t)bound + 4096};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(99);
            alarm(60);
            _exit(ReadsBackAs(path, image) ? 0 : 1);
        }
        int wstatus = 0;
        struct rusage child;
        ASSERT_EQ(wait4(pid, &wstatus, 0, &child), pid);
        ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by signal " << WTERMSIG(wstatus);
        EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "the bomb's image did not read as the plain file";
        // ru_maxrss in KiB: the in-memory file is not mapped, the buffers are small.
        EXPECT_LT(child.ru_maxrss, before.ru_maxrss + 64 * 1024);
    }
}

// A file whose text needs more than the bound before its last row: blanks
// between the values and the colours. libXpm, given the text up to the
// bound, finds no colours there: XpmFileInvalid, after the query succeeded.
TEST_F(CompressedReadTest, TextBeyondTheBoundIsFileInvalid) {
    const std::string head = "/* XPM */\nstatic char *x[] = {\n\"2 1 1 1\",\n";
    std::string bomb = GzipMember(head);
    const std::string blanks = GzipMember(std::string(1 << 20, ' '));
    for (int i = 0; i < 40; i++) bomb += blanks;
    bomb += GzipMember("\"a c #ff0000\",\n\"aa\"};\n");
    const std::string path = dir.Path("far.xpm.gz");
    WriteFileBytes(path, bomb);
    EXPECT_EQ(LibXpmStatus(path), XpmSuccess) << "libXpm reads all 40 MiB through gzip";
    const Reading got = ReadThrough(path);
    EXPECT_EQ(got.query_status, XpmSuccess);
    EXPECT_EQ(got.read_status, XpmFileInvalid);
}

// A file whose last row lies past the comment margin but within the bound:
// a long comment before the last row. The full read finds the values in
// the first margin of its decompressed copy, copies on to the bound, and
// libXpm gets the whole image.
TEST_F(CompressedReadTest, TextPastTheMarginWithinTheBoundReads) {
    const TestImage image = MakeTestImage(16, 16, 5, 3);
    HostImage record = image.Record();
    ASSERT_EQ(WriteXpmImage(dir.Path("icon.xpm").c_str(), &record), XpmSuccess);
    std::string text = ReadFileBytes(dir.Path("icon.xpm"));
    XpmHeaderValues values = {16, 16, 5, 1};
    ASSERT_GT(DecompressedTextBound(&values), (uint64_t)kCommentMargin + 256);
    const size_t last_row = text.rfind("\n\"") + 1;
    text.insert(last_row, "/*" + std::string(kCommentMargin - last_row + 64, 'c') + "*/\n");
    ASSERT_GT(text.rfind("\n\""), (size_t)kCommentMargin);
    const std::string path = dir.Path("far.xpm.gz");
    WriteFileBytes(path, GzipMember(text));
    EXPECT_TRUE(ReadsBackAs(path, image));
}

}  // namespace
