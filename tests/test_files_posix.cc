// SPDX-License-Identifier: MIT
// The helpers that use POSIX calls and the system's gzip.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>

#include "test_files.h"

// Gives tests scratch directories, shell output, directory listings and gzip data through POSIX
// calls, the shell and zlib. The constructor stores the created directory's name in path, from
// which the destructor builds its removal command. Failures of either are reported to the running
// test.
TempDir::TempDir() {
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/xpmtest.XXXXXX";
    char *made = mkdtemp(&pattern[0]);
    EXPECT_NE(made, nullptr);
    // mkdtemp replaces the X's in place, so pattern now holds the real name.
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
    // lstat does not follow links, so a dangling symlink counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

void WriteGzipFile(const std::string &path, const std::string &bytes) {
    std::string plain = path + ".plain";
    WriteFileBytes(plain, bytes);
    // -n leaves name and time out of the header, so equal bytes compress alike.
    std::string command = "/bin/gzip -c -n '" + plain + "' > '" + path + "'";
    ASSERT_EQ(system(command.c_str()), 0);
    unlink(plain.c_str());
}

std::vector<std::string> DirectoryEntries(const std::string &path) {
    std::vector<std::string> names;
    DIR *d = opendir(path.c_str());
    if (!d) return names;
    while (struct dirent *entry = readdir(d)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::string GzipMember(const std::string &bytes) {
    z_stream z;
    memset(&z, 0, sizeof z);
    // Adding 16 to MAX_WBITS selects a gzip wrapper instead of a zlib one.
    if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) return "";
    // Room for the worst case lets one Z_FINISH call complete the stream.
    std::string out(deflateBound(&z, bytes.size()), '\0');
    z.next_in = (Bytef *)bytes.data();
    z.avail_in = (uInt)bytes.size();
    z.next_out = (Bytef *)&out[0];
    z.avail_out = (uInt)out.size();
    int rc = deflate(&z, Z_FINISH);
    out.resize(rc == Z_STREAM_END ? z.total_out : 0);
    deflateEnd(&z);
    return out;
}
