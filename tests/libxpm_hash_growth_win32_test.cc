// SPDX-License-Identifier: MIT
// libXpm as this build compiles it for Windows, with the project's patch to
// HashTableGrows: when its colour hash cannot grow, the read fails with
// XpmNoMemory and the table is released as it was. Unpatched, the table's
// new size was stored before the allocation, and xpmHashTableFree then
// walked and freed twice the old table's slots. The test program is linked
// with --wrap=malloc, so that libXpm's allocations pass through here.
#include <stddef.h>
#include <stdlib.h>

#include <string>

#include "gtest_xpm.h"
#include "test_files.h"

namespace {

// The size of the allocation to refuse; 0 refuses none.
size_t refused_size = 0;
int refusals = 0;

}  // namespace

extern "C" void *__real_malloc(size_t size);

extern "C" void *__wrap_malloc(size_t size) {
    if (refused_size != 0 && size == refused_size) {
        refusals++;
        return nullptr;
    }
    return __real_malloc(size);
}

namespace {

// ncolors colours of 3 characters per pixel: libXpm reads their codes
// through its hash table, which starts with 256 slots and grows past 85.
std::string ThreeCharacterXpm(unsigned ncolors) {
    std::string xpm = "/* XPM */\nstatic char *x[] = {\n\"1 1 " + std::to_string(ncolors) + " 3\",\n";
    for (unsigned i = 0; i < ncolors; i++) {
        char code[4] = {(char)('a' + i % 26), (char)('a' + i / 26 % 26), (char)('a' + i / 676), '\0'};
        xpm += "\"" + std::string(code) + " c #102030\",\n";
    }
    return xpm + "\"aaa\"};\n";
}

TEST(LibXpmHashGrowthWin32Test, FailedGrowthIsNoMemory) {
    TempDir dir;
    const std::string path = dir.Path("many.xpm");
    WriteFileBytes(path, ThreeCharacterXpm(100));
    XpmImage image;
    ASSERT_EQ(XpmReadFileToXpmImage(path.c_str(), &image, nullptr), XpmSuccess);
    XpmFreeXpmImage(&image);

    // The growth from 256 to 512 slots of 4-byte pointers; nothing else in
    // this read allocates exactly that much.
    refused_size = 512 * sizeof(void *);
    refusals = 0;
    int status = XpmReadFileToXpmImage(path.c_str(), &image, nullptr);
    refused_size = 0;
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(status, XpmNoMemory);
    // The heap is still sound: the same read goes through again.
    ASSERT_EQ(XpmReadFileToXpmImage(path.c_str(), &image, nullptr), XpmSuccess);
    EXPECT_EQ(image.ncolors, 100u);
    XpmFreeXpmImage(&image);
}

}  // namespace
