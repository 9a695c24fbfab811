// SPDX-License-Identifier: MIT
// Small file helpers shared by the tests.
#ifndef XPMPLUGIN_TEST_FILES_H
#define XPMPLUGIN_TEST_FILES_H

#include <stdio.h>

#include <string>
#include <vector>

// A fresh directory under $TMPDIR or /tmp (on Windows the user's temporary
// folder), removed with its contents by the destructor.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string Path(const std::string &name) const { return path + "/" + name; }
    std::string path;
};

void WriteFileBytes(const std::string &path, const std::string &bytes);
std::string ReadFileBytes(const std::string &path);
// Everything left to read from f.
std::string ReadStream(FILE *f);
bool FileExists(const std::string &path);

// The names in a directory, sorted, without "." and "..".
std::vector<std::string> DirectoryEntries(const std::string &path);

// POSIX only (test_files_posix.cc):
// The standard output of a shell command (standard error is not captured).
std::string CommandOutput(const std::string &command);
// gzip-compresses bytes into path with the system's /bin/gzip.
void WriteGzipFile(const std::string &path, const std::string &bytes);
// One gzip member holding bytes, made by zlib; empty if zlib fails.
std::string GzipMember(const std::string &bytes);

#endif
