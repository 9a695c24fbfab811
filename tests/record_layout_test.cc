// SPDX-License-Identifier: MIT
// The record as the home platform lays it out, built byte by byte without
// the project's header: width at 0, height at 4, ncolors at 8, the pixel
// pointer at 12, host fields after it that the module must not touch.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "test_files.h"

namespace {

typedef int (*EntryPoint)(const char *, void *);

const char kImage[] =
    "/* XPM */\nstatic char *x[] = {\n\"3 2 2 1\",\n\"a c #102030\",\n\"b c "
    "#a0b0c0\",\n\"aba\",\n\"bab\"};\n";

uint32_t Field(const unsigned char *record, size_t offset) {
    uint32_t v;
    memcpy(&v, record + offset, 4);
    return v;
}

TEST(RecordLayoutTest, ModuleUsesTheFixedOffsets) {
    void *module = dlopen(XPMPLUGIN_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    EntryPoint read = (EntryPoint)dlsym(module, "ReadXpm");
    EntryPoint write = (EntryPoint)dlsym(module, "WriteXpm");
    ASSERT_NE(read, nullptr);
    ASSERT_NE(write, nullptr);

    TempDir dir;
    std::string path = dir.Path("layout.xpm");
    WriteFileBytes(path, kImage);

    // 12 bytes of sizes, the pointer (4 bytes in a 32-bit build, so host
    // fields start at 16 as on the home platform), then host fields.
    const size_t host_fields = 12 + sizeof(void *);
    std::vector<unsigned char> record(host_fields + 16, 0xee);
    void *null_pointer = nullptr;
    memcpy(record.data() + 12, &null_pointer, sizeof null_pointer);
    ASSERT_EQ(read(path.c_str(), record.data()), 0);
    EXPECT_EQ(Field(record.data(), 0), 3u);
    EXPECT_EQ(Field(record.data(), 4), 2u);
    EXPECT_EQ(Field(record.data(), 8), 2u);

    std::vector<unsigned char> pixels(3 * 2 * 3, 0);
    unsigned char *pointer = pixels.data();
    memcpy(record.data() + 12, &pointer, sizeof pointer);
    ASSERT_EQ(read(path.c_str(), record.data()), 0);
    const unsigned char first[] = {0x30, 0x20, 0x10, 0xc0, 0xb0, 0xa0};
    EXPECT_EQ(0, memcmp(pixels.data(), first, sizeof first));
    for (size_t i = host_fields; i < record.size(); i++) {
        ASSERT_EQ(record[i], 0xee) << "host field byte " << i << " was written";
    }

    std::string out = dir.Path("out.xpm");
    ASSERT_EQ(write(out.c_str(), record.data()), 0);
    EXPECT_EQ(ReadFileBytes(out).find("\"3 2 2 1\""), ReadFileBytes(out).find('"'));
    for (size_t i = host_fields; i < record.size(); i++) ASSERT_EQ(record[i], 0xee);
    dlclose(module);
}

}  // namespace
