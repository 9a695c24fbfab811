// SPDX-License-Identifier: MIT
// The header query must open the same file and see the same bytes as
// libXpm's full read: plain names, compressed names, the name.Z / name.gz
// fallback, standard input.
#include "gtest_xpm.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "plugin/plugin.h"
#include "query/query.h"
#include "test_files.h"

namespace {

// A valid XPM whose width tells which file was read.
std::string XpmOfWidth(unsigned width) {
    std::string row(width, 'a');
    return "/* XPM */\nstatic char *x[] = {\n\"" + std::to_string(width) + " 2 1 1\",\n\"a c #102030\",\n\"" +
           row + "\",\n\"" + row + "\"};\n";
}

enum Encoding { kPlain, kGzip, kLzw, kGzipTwoMembers, kGzipTruncated };

struct FileSpec {
    const char *name;
    Encoding encoding;
    unsigned width;  // 0: not XPM at all
};

struct OpenCase {
    const char *label;
    std::vector<FileSpec> files;
    const char *query;  // path relative to the directory
};

bool HaveCompress() {
    return access("/usr/bin/compress", X_OK) == 0;
}

void MakeFile(const TempDir &dir, const FileSpec &f) {
    std::string content = f.width ? XpmOfWidth(f.width) : std::string("plain text, not XPM\n");
    std::string path = dir.Path(f.name);
    switch (f.encoding) {
        case kPlain:
            WriteFileBytes(path, content);
            break;
        case kGzip:
            WriteGzipFile(path, content);
            break;
        case kGzipTwoMembers: {
            size_t half = content.size() / 3;
            WriteGzipFile(path + ".1", content.substr(0, half));
            WriteGzipFile(path + ".2", content.substr(half));
            WriteFileBytes(path, ReadFileBytes(path + ".1") + ReadFileBytes(path + ".2"));
            break;
        }
        case kGzipTruncated: {
            // Long enough that the header survives in the kept part.
            std::string big = content.substr(0, content.size() - 3) + std::string(200000, ' ');
            WriteGzipFile(path + ".full", big);
            std::string packed = ReadFileBytes(path + ".full");
            WriteFileBytes(path, packed.substr(0, packed.size() / 2));
            break;
        }
        case kLzw: {
            WriteFileBytes(path + ".plain", content);
            std::string command = "/usr/bin/compress -c '" + path + ".plain' > '" + path + "'";
            ASSERT_EQ(system(command.c_str()), 0);
            break;
        }
    }
}

std::vector<OpenCase> OpenCases() {
    return {
        {"plain file", {{"a.xpm", kPlain, 3}}, "a.xpm"},
        {"gz name", {{"a.xpm.gz", kGzip, 4}}, "a.xpm.gz"},
        {"Z name holding gzip data", {{"a.xpm.Z", kGzip, 5}}, "a.xpm.Z"},
        {"missing name finds .gz", {{"a.xpm.gz", kGzip, 6}}, "a.xpm"},
        {"missing name finds .Z first", {{"a.xpm.Z", kGzip, 7}, {"a.xpm.gz", kGzip, 8}}, "a.xpm"},
        {"existing name wins", {{"a.xpm", kPlain, 9}, {"a.xpm.gz", kGzip, 10}}, "a.xpm"},
        {"gz name missing finds .gz.gz", {{"a.gz.gz", kGzip, 11}}, "a.gz"},
        {"plain text under gz name", {{"a.gz", kPlain, 12}}, "a.gz"},
        {"not XPM under gz name", {{"a.gz", kGzip, 0}}, "a.gz"},
        {"two gzip members", {{"a.gz", kGzipTwoMembers, 13}}, "a.gz"},
        {"truncated gzip", {{"a.gz", kGzipTruncated, 14}}, "a.gz"},
        {"gz in a directory name only", {{"d.gz", kPlain, 0}}, "nothing"},
        {"uppercase GZ is not compressed", {{"a.GZ", kGzip, 15}}, "a.GZ"},
        {"nothing there", {}, "absent.xpm"},
        {"directory", {}, "."},
    };
}

TEST(OpenLikeLibXpmTest, QuerySeesTheFileLibXpmReads) {
    std::vector<OpenCase> cases = OpenCases();
    if (HaveCompress()) {
        cases.push_back({"LZW under Z name", {{"a.xpm.Z", kLzw, 16}}, "a.xpm.Z"});
        cases.push_back({"LZW under gz name", {{"a.gz", kLzw, 17}}, "a.gz"});
        cases.push_back({"missing name finds LZW .Z", {{"a.xpm.Z", kLzw, 18}}, "a.xpm"});
    } else {
        ADD_FAILURE() << "/usr/bin/compress (Debian's ncompress) is needed for the LZW cases";
    }
    for (const OpenCase &c : cases) {
        TempDir dir;
        for (const FileSpec &f : c.files) MakeFile(dir, f);
        std::string path = dir.Path(c.query);
        XpmImage image;
        int judge = XpmReadFileToXpmImage(path.c_str(), &image, nullptr);
        XpmHeaderValues mine{0, 0, 0, 0};
        int status = ReadXpmHeaderValues(path.c_str(), &mine);
        if (judge == XpmSuccess) {
            EXPECT_EQ(status, XpmSuccess) << c.label;
            EXPECT_EQ(mine.width, image.width) << c.label;
            XpmFreeXpmImage(&image);
        } else if (std::string(c.label) == "truncated gzip") {
            // libXpm fails only at the cut, long after the values line.
            EXPECT_EQ(status, XpmSuccess) << c.label;
            EXPECT_EQ(mine.width, 14u) << c.label;
        } else {
            EXPECT_EQ(status, judge) << c.label;
        }
    }
}

// zlib refuses a distance that reaches back before the start of the data;
// gzip, which libXpm ran, writes zeros there and goes on. The module reads
// such data as damaged, in the query as in the full read, where libXpm
// read it (compressed_read_linux_test holds the other damaged cases).
TEST(OpenLikeLibXpmTest, DamagedGzipIsFileInvalidForBothCalls) {
    TempDir dir;
    std::string path = dir.Path("damaged.xpm.gz");
    WriteFileBytes(path, ReadFileBytes(std::string(XPMPLUGIN_SOURCE_DIR) +
                                       "/tests/crashers/query-gzip-invalid-distance.xpm.gz"));
    XpmImage image;
    ASSERT_EQ(XpmReadFileToXpmImage(path.c_str(), &image, nullptr), XpmSuccess);
    XpmFreeXpmImage(&image);
    XpmHeaderValues mine{0, 0, 0, 0};
    EXPECT_EQ(ReadXpmHeaderValues(path.c_str(), &mine), XpmFileInvalid);
    HostImage record = {1, 1, 1, nullptr};
    EXPECT_EQ(ReadXpmImage(path.c_str(), &record), XpmFileInvalid);
    unsigned char pixel[3];
    record.pixels = pixel;
    EXPECT_EQ(ReadXpmImage(path.c_str(), &record), XpmFileInvalid);
}

// Runs the query in a child whose standard input is the given file, and
// checks that the query left standard input open.
TEST(OpenLikeLibXpmTest, NullPathReadsStandardInputAndLeavesItOpen) {
    TempDir dir;
    std::string path = dir.Path("in.xpm");
    WriteFileBytes(path, XpmOfWidth(21));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0 || dup2(fd, 0) < 0) _exit(10);
        XpmHeaderValues v;
        if (ReadXpmHeaderValues(nullptr, &v) != XpmSuccess) _exit(11);
        if (v.width != 21 || v.height != 2 || v.ncolors != 1) _exit(12);
        if (fcntl(0, F_GETFD) < 0) _exit(13);
        _exit(0);
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 0);
}

// A hostile gzip first in PATH must never run: nothing is started at all.
TEST(OpenLikeLibXpmTest, PathDoesNotChooseTheDecompressor) {
    TempDir dir;
    std::string marker = dir.Path("ran");
    WriteFileBytes(dir.Path("gzip"), "#!/bin/sh\ntouch '" + marker + "'\n");
    ASSERT_EQ(chmod(dir.Path("gzip").c_str(), 0755), 0);
    WriteFileBytes(dir.Path("a.gz"), "not gzip data at all\n");
    std::string old_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", dir.path.c_str(), 1);
    XpmHeaderValues v;
    int status = ReadXpmHeaderValues(dir.Path("a.gz").c_str(), &v);
    HostImage record = {1, 1, 1, nullptr};
    unsigned char pixel[3];
    record.pixels = pixel;
    int read_status = ReadXpmImage(dir.Path("a.gz").c_str(), &record);
    setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(status, XpmFileInvalid);
    EXPECT_EQ(read_status, XpmFileInvalid);
    EXPECT_FALSE(FileExists(marker));
}

}  // namespace
