// SPDX-License-Identifier: MIT
#include "test_files.h"

#include <gtest/gtest.h>
#include <stdio.h>

// Moves whole files to and from strings, byte for byte; a failed write ends only this function,
// not the calling test.
void WriteFileBytes(const std::string &path, const std::string &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    // Buffered bytes may be written only here, so a write error can first show now.
    ASSERT_EQ(fclose(f), 0);
}

std::string ReadStream(FILE *f) {
    std::string bytes;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    return bytes;
}

std::string ReadFileBytes(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    // A file that cannot be opened gives the same result as an empty one.
    if (!f) return "";
    std::string bytes = ReadStream(f);
    fclose(f);
    return bytes;
}
