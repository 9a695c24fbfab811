// The helpers that use POSIX calls and the system's gzip.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "test_files.h"

TempDir::TempDir() {
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/xpmtest.XXXXXX";
    char *made = mkdtemp(&pattern[0]);
    EXPECT_NE(made, nullptr);
    path = pattern;
}

TempDir::~TempDir() {
    std::string command = "rm -rf '" + path + "'";
    if (system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << path;
}

std::string CommandOutput(const std::string &command) {
    FILE *p = popen(command.c_str(), "r");
    if (!p) return "";
    std::string out = ReadStream(p);
    pclose(p);
    return out;
}

bool FileExists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void WriteGzipFile(const std::string &path, const std::string &bytes) {
    std::string plain = path + ".plain";
    WriteFileBytes(plain, bytes);
    std::string command = "/bin/gzip -c -n '" + plain + "' > '" + path + "'";
    ASSERT_EQ(system(command.c_str()), 0);
    unlink(plain.c_str());
}

// True when bytes are one or more gzip members, the last one complete.
static bool IsCompleteGzip(const std::string &bytes) {
    if (bytes.size() < 18) return false;
    z_stream z = {};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
    z.next_in = (Bytef *)bytes.data();
    z.avail_in = (uInt)bytes.size();
    unsigned char out[65536];
    int rc;
    do {
        z.next_out = out;
        z.avail_out = sizeof out;
        rc = inflate(&z, Z_NO_FLUSH);
    } while (rc == Z_OK);
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

bool WaitForCompleteGzip(const std::string &path) {
    for (int tries = 0; tries < 3000; tries++) {
        if (IsCompleteGzip(ReadFileBytes(path))) return true;
        usleep(10000);
    }
    return false;
}
