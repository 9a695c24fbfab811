// SPDX-License-Identifier: MIT
// The built module as a host sees it: loaded with dlopen, exactly two
// exports, the read protocol and a write through the exported functions.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "test_files.h"
#include "xpmplugin.h"

namespace {

// A null member means that the library or that symbol was not found. Nothing here closes the
// handle: a test that loads the module calls dlclose itself.
struct Module {
    void *handle = nullptr;
    ReadXpmFunction read = nullptr;
    WriteXpmFunction write = nullptr;
};

// When dlopen fails, dlsym is not called, so dlerror() in the caller's assertion still reports why
// the load failed.
Module Load() {
    Module m;
    m.handle = dlopen(XPMPLUGIN_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (m.handle) {
        m.read = (ReadXpmFunction)dlsym(m.handle, "ReadXpm");
        m.write = (WriteXpmFunction)dlsym(m.handle, "WriteXpm");
    }
    return m;
}

TEST(ModuleTest, ExportsExactlyReadXpmAndWriteXpm) {
    // awk keeps the names whose type letter is an upper-case one from the set, and sort fixes
    // their order, so one export too many or too few changes the string.
    std::string symbols = CommandOutput(std::string("nm -D --defined-only '") + XPMPLUGIN_MODULE_PATH +
                                        "' | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sort");
    EXPECT_EQ(symbols, "ReadXpm\nWriteXpm\n");
}

TEST(ModuleTest, HostProtocolThroughDlopen) {
    Module m = Load();
    ASSERT_NE(m.handle, nullptr) << dlerror();
    ASSERT_NE(m.read, nullptr);
    ASSERT_NE(m.write, nullptr);

    TempDir dir;
    std::string path = dir.Path("saved.xpm");
    std::vector<unsigned char> pixels;
    for (int y = 0; y < 10; y++) {
        for (int x = 0; x < 13; x++) {
            // No channel wraps: the largest values are 12 * 19 = 228, 9 * 23 = 207 and 200. Red
            // tells the column and green the row, so all 13 * 10 = 130 pixels differ in colour,
            // which is the ncolors expected below.
            pixels.push_back((unsigned char)(x * 19));
            pixels.push_back((unsigned char)(y * 23));
            pixels.push_back((unsigned char)((x + y) % 3 * 100));
        }
    }
    HostImage out = {13, 10, 0, pixels.data()};
    ASSERT_EQ(m.write(path.c_str(), &out), XpmSuccess);

    HostImage in = {0, 0, 0, nullptr};
    ASSERT_EQ(m.read(path.c_str(), &in), XpmSuccess);
    ASSERT_EQ(in.width, 13u);
    ASSERT_EQ(in.height, 10u);
    EXPECT_EQ(in.ncolors, 130u);
    std::vector<unsigned char> back((size_t)in.width * in.height * 3);
    in.pixels = back.data();
    ASSERT_EQ(m.read(path.c_str(), &in), XpmSuccess);
    EXPECT_TRUE(back == pixels);

    // A record without pixels must be refused before the target is created, hence the check that
    // no file appears.
    HostImage none = {13, 10, 0, nullptr};
    EXPECT_EQ(m.write(dir.Path("never.xpm").c_str(), &none), XPMPLUGIN_NO_PIXELS);
    EXPECT_FALSE(FileExists(dir.Path("never.xpm")));
    EXPECT_EQ(dlclose(m.handle), 0);
}

// Reading a sample shipped with the project, as the demo does.
TEST(ModuleTest, ReadsTheBundledSamples) {
    Module m = Load();
    ASSERT_NE(m.handle, nullptr) << dlerror();
    std::string list = CommandOutput(std::string("ls '") + XPMPLUGIN_SOURCE_DIR + "/samples'");
    int read = 0;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find('\n', start);
        std::string name = list.substr(start, end - start);
        // Relies on ls ending the last name with a newline too: without one, end is npos and end +
        // 1 wraps to 0, the start of the list.
        start = end + 1;
        // Matches anywhere in the name, so a compressed sample such as a .xpm.gz is read as well.
        if (name.find(".xpm") == std::string::npos) continue;
        std::string path = std::string(XPMPLUGIN_SOURCE_DIR) + "/samples/" + name;
        HostImage img = {0, 0, 0, nullptr};
        ASSERT_EQ(m.read(path.c_str(), &img), XpmSuccess) << name;
        std::vector<unsigned char> buffer((size_t)img.width * img.height * 3);
        img.pixels = buffer.data();
        EXPECT_EQ(m.read(path.c_str(), &img), XpmSuccess) << name;
        read++;
    }
    // Keeps the test from passing when the listing is empty and the loop checks nothing.
    EXPECT_GE(read, 3);
    dlclose(m.handle);
}

}  // namespace
