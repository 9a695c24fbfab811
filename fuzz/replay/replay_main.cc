// SPDX-License-Identifier: MIT
// Replays files through a fuzz target without libFuzzer: each argument is a
// file or a directory (walked recursively, in sorted order), and every file
// is fed once to LLVMFuzzerTestOneInput. Fails when no input was found,
// since an empty run proves nothing, unless --allow-empty comes first (for
// the crashers folder, which holds files only once bugs were found).
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

void Collect(const std::string &path, std::vector<std::string> *files) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        fprintf(stderr, "replay: cannot stat %s\n", path.c_str());
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        files->push_back(path);
        return;
    }
    DIR *dir = opendir(path.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (struct dirent *entry = readdir(dir)) {
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) Collect(path + "/" + name, files);
}

std::vector<uint8_t> ReadAll(const std::string &path) {
    std::vector<uint8_t> bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    fclose(f);
    return bytes;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> files;
    int first = 1;
    bool allow_empty = argc > 1 && strcmp(argv[1], "--allow-empty") == 0;
    if (allow_empty) first = 2;
    bool missing = false;
    for (int i = first; i < argc; i++) {
        struct stat st;
        if (stat(argv[i], &st) != 0) missing = true;
        Collect(argv[i], &files);
    }
    for (const std::string &file : files) {
        std::vector<uint8_t> bytes = ReadAll(file);
        // An exactly sized copy, as libFuzzer hands it over.
        uint8_t *copy = (uint8_t *)malloc(bytes.size() ? bytes.size() : 1);
        if (!bytes.empty()) memcpy(copy, bytes.data(), bytes.size());
        fprintf(stderr, "replay: %s\n", file.c_str());
        LLVMFuzzerTestOneInput(copy, bytes.size());
        free(copy);
    }
    printf("replayed %zu inputs\n", files.size());
    return missing || (files.empty() && !allow_empty) ? 1 : 0;
}
