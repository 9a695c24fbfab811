// SPDX-License-Identifier: MIT
// The DLL's version resource as a Windows host or installer reads it:
// GetFileVersionInfo, the fixed version numbers and the strings Explorer
// shows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, which it needs.
#include <gtest/gtest.h>
#include <winver.h>

#include <string>
#include <vector>

namespace {

// Loads the DLL's version resource and compares its numbers and strings with the build's version
// macros. SetUp fills info before each test, and a failed assertion there keeps the test body from
// running. The tests then look up parts of it with VerQueryValueA, which returns pointers into
// info, so the buffer must stay unchanged while they are in use.
class VersionResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeA(XPMPLUGIN_MODULE_PATH, &ignored);
        ASSERT_NE(size, 0u) << "no version resource: error " << GetLastError();
        info.resize(size);
        ASSERT_TRUE(GetFileVersionInfoA(XPMPLUGIN_MODULE_PATH, 0, size, info.data()));
    }

    // The string VALUE name of the U.S. English, Unicode block; "" when absent.
    std::string Value(const char *name) {
        std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
        char *text = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void **>(&text), &length) || !text)
            return "";
        // length counts the terminating null: "1.2.3" reports 6 and yields 5 characters. The zero
        // check keeps the unsigned subtraction from wrapping.
        return std::string(text, length > 0 ? length - 1 : 0);
    }

    std::vector<char> info;
};

TEST_F(VersionResourceTest, FixedVersionIsTheProjectVersion) {
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    // The root path "\\" selects the fixed, language-independent block.
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void **>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // MAKELONG takes the low word first, so version 1.2.3 gives ms 0x00010002 and ls 0x00030000,
    // the fourth number being 0.
    const DWORD ms = MAKELONG(XPMPLUGIN_VERSION_MINOR, XPMPLUGIN_VERSION_MAJOR);
    const DWORD ls = MAKELONG(0, XPMPLUGIN_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, ms);
    EXPECT_EQ(fixed->dwFileVersionLS, ls);
    EXPECT_EQ(fixed->dwProductVersionMS, ms);
    EXPECT_EQ(fixed->dwProductVersionLS, ls);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST_F(VersionResourceTest, StringsNameTheModule) {
    EXPECT_EQ(Value("FileVersion"), XPMPLUGIN_VERSION);
    EXPECT_EQ(Value("ProductVersion"), XPMPLUGIN_VERSION);
    EXPECT_EQ(Value("OriginalFilename"), "xpmplugin.dll");
    EXPECT_EQ(Value("ProductName"), "xpmplugin");
    EXPECT_NE(Value("LegalCopyright").find(XPMPLUGIN_COPYRIGHT), std::string::npos)
        << Value("LegalCopyright");
    // The pointer size is this test program's own, so it must be built with the same bitness as
    // the DLL.
    EXPECT_NE(Value("FileDescription").find(sizeof(void *) == 8 ? "64-bit" : "32-bit"), std::string::npos)
        << Value("FileDescription");
}

}  // namespace
