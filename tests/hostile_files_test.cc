// SPDX-License-Identifier: MIT
// Hostile inputs: each must get a clear status from the header query and
// the full read, in bounded time and memory, and a failing call must leave
// the host's record and buffer as they were. Each case runs in a child
// process under an alarm, so that a hang or a crash fails the case instead
// of the suite, and the child's peak memory is read from its resource usage.
#include "gtest_xpm.h"

#include <ctype.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "plugin/plugin.h"
#include "test_files.h"

namespace {

const char kC3[] = "/* XPM */\nstatic char *x[] = {\n";

std::string Xpm(const std::string &values, const std::string &rest) {
    return kC3 + ("\"" + values + "\",\n") + rest;
}

// A valid header and values line in a first member, then 4 GiB of blanks
// in 4096 further members of 1 MiB each: about 4 MB on disk.
std::string GzipBomb() {
    std::string bomb = GzipMember(Xpm("16 16 1 1", ""));
    std::string blanks = GzipMember(std::string(1 << 20, ' '));
    for (int i = 0; i < 4096; i++) bomb += blanks;
    return bomb;
}

enum Kind {
    kFile,       // bytes as they are
    kDirectory,  // a directory at the path
    // A FIFO whose writer opens it, writes nothing and closes. With no
    // writer at all open(2) blocks, in the query as in libXpm's reader, as
    // it does for any program; a host must not hand over such a path.
    kFifo,
    kDevZero,  // the path is /dev/zero
};

struct Hostile {
    const char *label;
    Kind kind;
    const char *name;
    std::string bytes;
    int query_status;
    int read_status;
    bool full_read;  // false: only the query (libXpm's own reading is not ours to bound)
};

std::vector<Hostile> Cases() {
    const std::string pixel_rows = "\"a c #ff0000\",\n\"aa\",\n\"aa\"};\n";
    return {
        {"empty file", kFile, "empty.xpm", "", XpmFileInvalid, XpmFileInvalid, true},
        {"directory", kDirectory, "dir.xpm", "", XpmFileInvalid, XpmFileInvalid, true},
        {"FIFO, writer closes at once", kFifo, "fifo.xpm", "", XpmFileInvalid, XpmFileInvalid, true},
        {"/dev/zero", kDevZero, "", "", XpmFileInvalid, XpmFileInvalid, true},
        {"truncated .gz", kFile, "cut.xpm.gz", GzipMember(Xpm("2 2 1 1", pixel_rows)).substr(0, 12),
         XpmFileInvalid, XpmFileInvalid, true},
        {".gz that is not gzip", kFile, "text.xpm.gz", Xpm("2 2 1 1", pixel_rows), XpmFileInvalid,
         XpmFileInvalid, true},
        {"gzip bomb", kFile, "bomb.xpm.gz", GzipBomb(), XpmSuccess, XpmSuccess, false},
        {"unclosed comment", kFile, "comment.xpm",
         "/* XPM */\n/* no end" + std::string(100000, '*') + "\"1 1 1 1\"", XpmFileInvalid, XpmFileInvalid,
         true},
        {"unclosed values string", kFile, "string.xpm", std::string(kC3) + "\"2 2 1 1", XpmSuccess,
         XpmFileInvalid, true},
        // libXpm takes width x cpp characters of a row and never looks for
        // the closing quote, so an unclosed last row is enough for it.
        {"unclosed last row", kFile, "row.xpm",
         Xpm("2 2 1 1", "\"a c #ff0000\",\n\"aa\",\n\"a" + std::string(100000, 'a')), XpmSuccess, XpmSuccess,
         true},
        {"last row cut short", kFile, "short.xpm", Xpm("2 2 1 1", "\"a c #ff0000\",\n\"aa\",\n\"a"),
         XpmSuccess, XpmFileInvalid, true},
        {"NUL in the values", kFile, "nul1.xpm", Xpm(std::string("2 2\0 1 1", 8), pixel_rows), XpmFileInvalid,
         XpmFileInvalid, true},
        {"NUL in a pixel row", kFile, "nul2.xpm",
         Xpm("2 2 1 1", std::string("\"a c #ff0000\",\n\"a\0\",\n\"aa\"};\n", 25)), XpmSuccess,
         XpmFileInvalid, true},
        {"CRLF line ends", kFile, "crlf.xpm",
         "/* XPM */\r\nstatic char *x[] = {\r\n\"2 2 1 1\",\r\n\"a c #ff0000\",\r\n\"aa\",\r\n"
         "\"aa\"};\r\n",
         XpmSuccess, XpmSuccess, true},
        {"width 0, huge height", kFile, "w0.xpm", Xpm("0 4000000000 1 1", pixel_rows), XpmSuccess,
         XpmFileInvalid, true},
        {"w*h*3 beyond 32 bits", kFile, "big32.xpm", Xpm("40000 40000 1 1", pixel_rows), XpmSuccess,
         XpmNoMemory, true},
        {"w*h*3 beyond 64 bits", kFile, "big64.xpm", Xpm("4294967295 4294967295 1 1", pixel_rows), XpmSuccess,
         XpmNoMemory, true},
        {"values beyond 32 bits wrap", kFile, "wrap.xpm", Xpm("4294967298 2 1 1", pixel_rows), XpmSuccess,
         XpmSuccess, true},
        {"ncolors beyond the table", kFile, "ncolors.xpm", Xpm("2 2 9 1", pixel_rows), XpmSuccess,
         XpmFileInvalid, true},
        {"ncolors 4 billion", kFile, "ncolors4g.xpm", Xpm("2 2 4000000000 1", pixel_rows), XpmSuccess,
         XpmNoMemory, true},
        {"cpp 0", kFile, "cpp0.xpm", Xpm("2 2 1 0", pixel_rows), XpmSuccess, XpmFileInvalid, true},
        {"cpp longer than the line", kFile, "cpp9.xpm", Xpm("2 2 1 9999", pixel_rows), XpmSuccess,
         XpmFileInvalid, true},
        {"undefined pixel code", kFile, "undef.xpm", Xpm("2 2 1 1", "\"a c #ff0000\",\n\"ab\",\n\"aa\"};\n"),
         XpmSuccess, XpmFileInvalid, true},
        // libXpm keeps a colour name in a BUFSIZ buffer: 8191 bytes are an
        // (unknown) name, one more is an invalid file.
        {"colour name of 8191 bytes", kFile, "name8191.xpm",
         Xpm("2 2 1 1", "\"a c " + std::string(8191, 'x') + "\",\n\"aa\",\n\"aa\"};\n"), XpmSuccess,
         XpmSuccess, true},
        {"colour name of 1 MiB", kFile, "name1m.xpm",
         Xpm("2 2 1 1", "\"a c " + std::string(1 << 20, 'x') + "\",\n\"aa\",\n\"aa\"};\n"), XpmSuccess,
         XpmFileInvalid, true},
        {"XPMEXT without XPMENDEXT", kFile, "ext.xpm",
         Xpm("2 2 1 1 0 0 XPMEXT", "\"a c #ff0000\",\n\"aa\",\n\"aa\",\n\"XPMEXT ext\",\n\"data\""),
         XpmSuccess, XpmSuccess, true},
    };
}

// What one child reports back through a pipe.
struct Outcome {
    int query_status;
    int read_status;
    int libxpm_status;
    int record_kept;   // a failing call left the record alone
    int buffer_kept;   // a failing full read left the buffer alone
    long query_bytes;  // bytes the query's process read, by /proc/self/io
    uint32_t query_values[3];
    uint32_t libxpm_values[3];
};

long BytesReadSoFar() {
    FILE *f = fopen("/proc/self/io", "r");
    if (!f) return -1;
    char line[128];
    long rchar = -1;
    while (fgets(line, sizeof line, f)) {
        if (sscanf(line, "rchar: %ld", &rchar) == 1) break;
    }
    fclose(f);
    return rchar;
}

// Opens the FIFO for writing whenever a reader waits and closes it at once,
// until stop is set: each open of the reader then ends in an empty read.
void ServeEmptyFifo(const std::string &path, std::atomic<bool> *stop) {
    for (int tries = 0; tries < 60000 && !*stop; tries++) {
        int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
        usleep(500);
    }
}

// The child's side: both calls through the core and libXpm on its own.
Outcome Probe(const Hostile &c, const std::string &path) {
    Outcome o = {99, 99, 99, 1, 1, 0, {0, 0, 0}, {0, 0, 0}};
    const unsigned char kSentinel = 0x5a;
    HostImage image = {7, 8, 9, nullptr};
    long before = BytesReadSoFar();
    o.query_status = ReadXpmImage(path.c_str(), &image);
    o.query_bytes = BytesReadSoFar() - before;
    o.query_values[0] = image.width;
    o.query_values[1] = image.height;
    o.query_values[2] = image.ncolors;
    if (o.query_status != XpmSuccess) {
        o.record_kept = image.width == 7 && image.height == 8 && image.ncolors == 9;
        image = {1, 1, 9, nullptr};
    }
    if (!c.full_read) return o;

    XpmImage xpm;
    o.libxpm_status = XpmReadFileToXpmImage(path.c_str(), &xpm, nullptr);
    if (o.libxpm_status == XpmSuccess) {
        o.libxpm_values[0] = xpm.width;
        o.libxpm_values[1] = xpm.height;
        o.libxpm_values[2] = xpm.ncolors;
        XpmFreeXpmImage(&xpm);
    }

    // A buffer as the host would size it, when it can; otherwise a small one
    // that no successful read could fit, so that any write to it shows.
    uint64_t bytes = (uint64_t)image.width * image.height * 3;
    std::vector<unsigned char> buffer(bytes <= (64u << 20) ? bytes + 1 : 16, kSentinel);
    image.pixels = buffer.data();
    HostImage before_read = image;
    o.read_status = ReadXpmImage(path.c_str(), &image);
    if (o.read_status != XpmSuccess) {
        o.record_kept &= image.width == before_read.width && image.height == before_read.height &&
                         image.ncolors == before_read.ncolors;
    }
    if (o.read_status < 0) {
        for (unsigned char b : buffer) o.buffer_kept &= b == kSentinel;
    }
    return o;
}

class HostileFilesTest : public ::testing::TestWithParam<Hostile> {
protected:
    TempDir dir;
};

TEST_P(HostileFilesTest, ClearStatusInBoundedTimeAndMemory) {
    const Hostile &c = GetParam();
    std::string path = c.kind == kDevZero ? "/dev/zero" : dir.Path(c.name);
    switch (c.kind) {
        case kFile:
            WriteFileBytes(path, c.bytes);
            break;
        case kDirectory:
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
            break;
        case kFifo:
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            break;
        case kDevZero:
            break;
    }
    struct rusage self;
    getrusage(RUSAGE_SELF, &self);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        alarm(60);  // a hang shows as SIGALRM, not as a stuck suite
        std::atomic<bool> stop(false);
        std::thread writer;
        if (c.kind == kFifo) writer = std::thread(ServeEmptyFifo, path, &stop);
        Outcome o = Probe(c, path);
        stop = true;
        if (writer.joinable()) writer.join();
        _exit(write(fds[1], &o, sizeof o) == (ssize_t)sizeof o ? 0 : 3);
    }
    close(fds[1]);
    Outcome o;
    ssize_t got = read(fds[0], &o, sizeof o);
    close(fds[0]);
    int wstatus = 0;
    struct rusage child;
    ASSERT_EQ(wait4(pid, &wstatus, 0, &child), pid);
    ASSERT_TRUE(WIFEXITED(wstatus)) << c.label << ": child ended by signal "
                                    << (WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0);
    ASSERT_EQ(got, (ssize_t)sizeof o) << c.label;

    EXPECT_EQ(o.query_status, c.query_status) << c.label;
    EXPECT_TRUE(o.record_kept) << c.label << ": record written by a failing call";
    if (c.full_read) {
        EXPECT_EQ(o.read_status, c.read_status) << c.label;
        if (o.libxpm_status != XpmSuccess) {
            EXPECT_EQ(o.read_status, o.libxpm_status) << c.label << ": libXpm's status not kept";
        } else {
            for (int i = 0; i < 3; i++) {
                EXPECT_EQ(o.query_values[i], o.libxpm_values[i]) << c.label << ": value " << i;
            }
        }
        EXPECT_TRUE(o.buffer_kept) << c.label << ": buffer written by a failing read";
    }
    // The query stops at the values line, whatever follows: the gzip bomb
    // is 4 MB on disk. The count includes a decompressor child's reads
    // (added when it is reaped); gzip reads up to 256 KiB ahead.
    EXPECT_LT(o.query_bytes, 1024 * 1024) << c.label;
    // ru_maxrss is in KiB; the child starts as a copy of this process.
    EXPECT_LT(child.ru_maxrss, self.ru_maxrss + 256 * 1024) << c.label;
    printf("%-28s query %3d  full read %3d  (libXpm alone %3d)\n", c.label, o.query_status, o.read_status,
           o.libxpm_status);
}

std::string CaseName(const ::testing::TestParamInfo<Hostile> &info) {
    std::string name;
    for (const char *p = info.param.label; *p; p++) {
        name += isalnum((unsigned char)*p) ? *p : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, HostileFilesTest, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
