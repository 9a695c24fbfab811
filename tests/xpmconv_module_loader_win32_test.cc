// SPDX-License-Identifier: MIT
// xpmconv's LoadLibrary loader (tools/xpmconv/module_loader_win32.cc): the
// built DLL loads with both entry points, other DLLs are refused with a
// reason, and the default location is the directory of the running program.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "module_loader.h"
#include "platform.h"

namespace {

TEST(ModuleLoaderWin32Test, LoadsTheBuiltDll) {
    XpmModule module;
    std::string error;
    ASSERT_TRUE(LoadXpmModule(XPMPLUGIN_MODULE_PATH, &module, &error)) << error;
    EXPECT_NE(module.read_xpm, nullptr);
    EXPECT_NE(module.write_xpm, nullptr);
    // The image starts with zero size and no pixels, so the width checked below can only come from
    // the module's reader.
    HostImage image = {0, 0, 0, nullptr};
    EXPECT_EQ(module.read_xpm((std::string(XPMPLUGIN_SOURCE_DIR) + "/samples/icon.xpm").c_str(), &image),
              XpmSuccess);
    EXPECT_GT(image.width, 0u);
    UnloadXpmModule(&module);
    EXPECT_EQ(module.handle, nullptr);
    // The second unload runs with the handle already null, so unloading twice has to be harmless.
    UnloadXpmModule(&module);
}

TEST(ModuleLoaderWin32Test, RefusesWhatIsNotTheModule) {
    const struct {
        const char *path;
        const char *reason;  // part of the error text
    } cases[] = {
        {"Z:\\no\\such\\xpmplugin.dll", ""},
        {"kernel32.dll", "it does not export ReadXpm"},
    };
    // The missing path fails at loading, while kernel32.dll is a real DLL that fails only at the
    // entry point lookup.
    for (const auto &c : cases) {
        XpmModule module;
        std::string error;
        EXPECT_FALSE(LoadXpmModule(c.path, &module, &error)) << c.path;
        EXPECT_EQ(module.handle, nullptr);
        EXPECT_EQ(module.read_xpm, nullptr);
        EXPECT_FALSE(error.empty()) << c.path;
        // An empty reason is found at position 0 of any text, so for the missing path only the
        // non-empty check above counts.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
    }
}

TEST(ModuleLoaderWin32Test, DefaultIsBesideTheProgram) {
    char self[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    ASSERT_GT(length, 0u);
    std::string program(self, length);
    std::string dir = ExecutableDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(program.compare(0, dir.size(), dir), 0) << program << " is not in " << dir;
    // The search skips the separator after dir: for C:\bin\t.exe and C:\bin it starts at index 7,
    // t.exe. A parent such as C: would leave a backslash to find and fail.
    EXPECT_EQ(program.find_first_of("\\/", dir.size() + 1), std::string::npos) << program;
    EXPECT_STREQ(ModuleFileName(), "xpmplugin.dll");
}

}  // namespace
