// SPDX-License-Identifier: MIT
// The module keeps no writable shared state. Shown two ways: eight threads
// save (plain and compressed, new files and over old ones) and read their
// own files at the same time through the built module, every result checked
// (built with ThreadSanitizer by tools/ci-reliability, where any race is an
// error), and the built module carries no writable static data beyond what
// the toolchain puts into an empty module.
#include "gtest_xpm.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_files.h"
#include "xpmplugin.h"

namespace {

const int kThreads = 8;
const int kRoundsPerThread = 150;

// Distinct per thread and round: size, colour count (some rounds need two
// characters per pixel) and values all differ.
std::vector<unsigned char> ImageFor(int thread, int round, uint32_t *width, uint32_t *height) {
    *width = 5 + (uint32_t)((thread * 7 + round * 3) % 23);
    *height = 3 + (uint32_t)((thread + round) % 17);
    uint32_t colours = round % 3 == 0 ? 150 : 1 + (uint32_t)(thread + round) % 40;
    std::vector<unsigned char> pixels((size_t)*width * *height * 3);
    for (size_t k = 0; k < (size_t)*width * *height; k++) {
        uint32_t c = (uint32_t)(k % colours) * 2654435761u + (uint32_t)thread * 40503u;
        pixels[3 * k] = (unsigned char)c;
        pixels[3 * k + 1] = (unsigned char)(c >> 8);
        pixels[3 * k + 2] = (unsigned char)(c >> 16);
    }
    return pixels;
}

// The exports of the built module, as a host finds them.
struct Module {
    int (*read)(const char *, HostImage *);
    int (*write)(const char *, const HostImage *);
};

// One thread's work; returns a description of the first wrong result, or "".
std::string Worker(const Module &module, const TempDir *dir, int thread) {
    std::string tag = "thread " + std::to_string(thread);
    std::string path = dir->Path("t" + std::to_string(thread) + ".xpm");
    const std::string packed_names[2] = {dir->Path("t" + std::to_string(thread) + "-packed.xpm.gz"),
                                         dir->Path("t" + std::to_string(thread) + "-packed.xpm.Z")};
    std::string not_gzip = dir->Path("t" + std::to_string(thread) + "-text.xpm.gz");
    for (int round = 0; round < kRoundsPerThread; round++) {
        std::string where = tag + ", round " + std::to_string(round);
        uint32_t width, height;
        std::vector<unsigned char> pixels = ImageFor(thread, round, &width, &height);
        HostImage out = {width, height, 0, pixels.data()};
        int status = module.write(path.c_str(), &out);
        if (status != XpmSuccess) return where + ": write gave " + std::to_string(status);

        HostImage in = {0, 0, 0, nullptr};
        status = module.read(path.c_str(), &in);
        if (status != XpmSuccess || in.width != width || in.height != height) {
            return where + ": query gave " + std::to_string(status);
        }
        std::vector<unsigned char> back(pixels.size(), 0);
        in.pixels = back.data();
        status = module.read(path.c_str(), &in);
        if (status != XpmSuccess || back != pixels) {
            return where + ": full read gave " + std::to_string(status);
        }

        // A compressed save, complete on return, and both reads, all of
        // them decompressed in the module: .gz and .Z in turn.
        if (round % 4 == 1) {
            const std::string &packed = packed_names[(round / 4) % 2];
            status = module.write(packed.c_str(), &out);
            if (status != XpmSuccess) return where + ": compressed write gave " + std::to_string(status);
            HostImage gz = {0, 0, 0, nullptr};
            status = module.read(packed.c_str(), &gz);
            if (status != XpmSuccess || gz.width != width || gz.height != height) {
                return where + ": compressed query gave " + std::to_string(status);
            }
            std::fill(back.begin(), back.end(), 0);
            gz.pixels = back.data();
            status = module.read(packed.c_str(), &gz);
            if (status != XpmSuccess || back != pixels) {
                return where + ": compressed full read gave " + std::to_string(status);
            }
        }
        // Not compressed data under a compressed name.
        if (round % 4 == 3) {
            WriteFileBytes(not_gzip, "plain text\n");
            HostImage text = {1, 2, 3, nullptr};
            status = module.read(not_gzip.c_str(), &text);
            if (status != XpmFileInvalid || text.width != 1 || text.height != 2) {
                return where + ": query of non-gzip data gave " + std::to_string(status);
            }
        }
    }
    return "";
}

TEST(ConcurrencyTest, ThreadsReadAndWriteTheirOwnFiles) {
    void *handle = dlopen(XPMPLUGIN_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    Module module;
    module.read = (int (*)(const char *, HostImage *))dlsym(handle, "ReadXpm");
    module.write = (int (*)(const char *, const HostImage *))dlsym(handle, "WriteXpm");
    ASSERT_TRUE(module.read && module.write);
    TempDir dir;
    std::vector<std::string> errors(kThreads);
    std::vector<std::thread> threads;
    std::atomic<int> ready(0);
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            // Start together, so that the calls really overlap.
            ready++;
            while (ready < kThreads) std::this_thread::yield();
            errors[t] = Worker(module, &dir, t);
        });
    }
    for (std::thread &t : threads) t.join();
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(errors[t], "") << "thread " << t;
    // The saves shared one staging folder; the last one out removed it.
    for (const std::string &name : DirectoryEntries(dir.path)) {
        EXPECT_NE(name.compare(0, 5, ".xpm-"), 0) << name << " left in the folder";
    }
    dlclose(handle);
}

struct WritableData {
    std::map<std::string, unsigned long> section_sizes;  // .data, .bss, .tdata, .tbss
    std::set<std::string> symbols;                       // objects placed in them
    bool instrumented = false;                           // sanitizer runtime referenced
};

// Reads the writable sections of a shared object and the named objects in
// them, from readelf. Sanitizer instrumentation adds its own writable
// metadata, recognised by its names.
WritableData ReadWritableData(const std::string &path) {
    WritableData w;
    const std::set<std::string> writable = {".data", ".bss", ".tdata", ".tbss"};
    std::map<std::string, std::string> index_to_name;
    std::istringstream sections(CommandOutput("readelf -SW '" + path + "'"));
    std::string line;
    while (std::getline(sections, line)) {
        // "  [24] .data  PROGBITS  0000000000004000 003000 000010 00  WA  0   0  8"
        size_t open = line.find('[');
        size_t close = line.find(']');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 1));
        std::string name, type, address, offset, size;
        fields >> name >> type >> address >> offset >> size;
        std::string index = line.substr(open + 1, close - open - 1);
        index.erase(0, index.find_first_not_of(' '));
        index_to_name[index] = name;
        if (writable.count(name)) w.section_sizes[name] = std::stoul(size, nullptr, 16);
    }
    std::istringstream symbols(CommandOutput("readelf -sW '" + path + "'"));
    while (std::getline(symbols, line)) {
        // "    42: 0000000000004010     1 OBJECT  LOCAL  DEFAULT   25 completed.0"
        std::istringstream fields(line);
        std::string num, value, size, type, bind, vis, ndx, name;
        if (!(fields >> num >> value >> size >> type >> bind >> vis >> ndx)) continue;
        fields >> name;
        if (name.compare(0, 7, "__asan_") == 0 || name.compare(0, 8, "__ubsan_") == 0 ||
            name.compare(0, 7, "__tsan_") == 0) {
            w.instrumented = true;
        }
        // Zero-sized names (_edata, __bss_start, _end) only mark boundaries.
        if (type == "SECTION" || type == "FILE" || name.empty() || size == "0") continue;
        auto section = index_to_name.find(ndx);
        if (section == index_to_name.end() || !writable.count(section->second)) continue;
        if (name.compare(0, 10, "__odr_asan") == 0 || name.compare(0, 2, ".L") == 0) continue;
        w.symbols.insert(name);
    }
    return w;
}

std::string Join(const std::set<std::string> &names) {
    std::string out;
    for (const std::string &n : names) out += n + " ";
    return out;
}

TEST(ConcurrencyTest, ModuleHasNoWritableStaticData) {
    if (CommandOutput("command -v readelf").empty()) {
        GTEST_SKIP() << "readelf (binutils) is needed";
    }
    WritableData module = ReadWritableData(XPMPLUGIN_MODULE_PATH);
    WritableData empty = ReadWritableData(EMPTY_MODULE_PATH);
    ASSERT_FALSE(module.section_sizes.empty()) << "no sections read from " << XPMPLUGIN_MODULE_PATH;
    std::set<std::string> extra;
    for (const std::string &name : module.symbols) {
        if (!empty.symbols.count(name)) extra.insert(name);
    }
    EXPECT_TRUE(extra.empty()) << "writable objects of the module: " << Join(extra);
    if (module.instrumented) {
        printf("sanitizer build: section sizes not compared, only the objects in them\n");
        return;
    }
    for (const auto &section : module.section_sizes) {
        EXPECT_EQ(section.second, empty.section_sizes[section.first]) << section.first;
    }
    for (const auto &section : empty.section_sizes) {
        printf("%-6s module %lu bytes, empty module %lu bytes\n", section.first.c_str(),
               module.section_sizes[section.first], section.second);
    }
}

}  // namespace
