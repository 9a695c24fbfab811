// SPDX-License-Identifier: MIT
// Saves on Windows: a new file is written beside the target and moved over
// it (MoveFileEx), unless that would change what the target is; then libXpm
// writes in place as it always did.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

#include "gtest_xpm.h"
#include "plugin/plugin.h"
#include "test_files.h"
#include "test_pixels.h"

namespace {

std::vector<unsigned char> Pixels(uint32_t count, PackedColor base) {
    std::vector<PackedColor> colors(count);
    for (uint32_t k = 0; k < count; k++) colors[k] = (base + k * 0x010307u) & 0xffffff;
    return PixelsFromColors(colors);
}

class SaveReplaceWin32Test : public ::testing::Test {
protected:
    TempDir dir;
    const std::string old_bytes = "an old image that must survive a refused save\n";

    // Saves a 4 x 2 image to path; the status.
    int Save(const std::string &path, PackedColor base = 0x102030) {
        pixels = Pixels(8, base);
        HostImage image = {4, 2, 0, pixels.data()};
        return WriteXpmImage(path.c_str(), &image);
    }
    std::vector<unsigned char> pixels;
};

TEST_F(SaveReplaceWin32Test, ReplacesAnExistingFileAndLeavesNothingElse) {
    const std::string path = dir.Path("icon.xpm");
    WriteFileBytes(path, old_bytes);
    // Both separators: the host's native one and the one libXpm is handed.
    std::string native = path;
    for (char &c : native) c = c == '/' ? '\\' : c;
    ASSERT_EQ(Save(native), XpmSuccess);
    const std::string written = ReadFileBytes(path);
    EXPECT_NE(written.find("static char * icon_xpm[] = {"), std::string::npos);
    EXPECT_EQ(DirectoryEntries(dir.path), std::vector<std::string>{"icon.xpm"});
    ASSERT_EQ(Save(path, 0x405060), XpmSuccess);
    EXPECT_NE(ReadFileBytes(path), written);
    EXPECT_EQ(DirectoryEntries(dir.path), std::vector<std::string>{"icon.xpm"});
}

// A name libXpm would copy into the C array unusable is written under a
// tamed name and moved to the one the host gave.
TEST_F(SaveReplaceWin32Test, NameWithQuoteAndSpaceReadsBack) {
    const std::string name = "q'uote d.xpm";
    ASSERT_EQ(Save(dir.Path(name)), XpmSuccess);
    EXPECT_NE(ReadFileBytes(dir.Path(name)).find("static char * q_uote_d_xpm[] = {"), std::string::npos);
    HostImage image = {0, 0, 0, nullptr};
    EXPECT_EQ(ReadXpmImage(dir.Path(name).c_str(), &image), XpmSuccess);
    EXPECT_EQ(DirectoryEntries(dir.path), std::vector<std::string>{name});
}

// A read-only file refuses the save, as the file itself says; a rename
// would let it through.
TEST_F(SaveReplaceWin32Test, ReadOnlyFileRefusesTheSaveAndStaysAsItWas) {
    const std::string path = dir.Path("locked.xpm");
    WriteFileBytes(path, old_bytes);
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    // Under Wine run as root the Linux file system lets every write through.
    FILE *probe = fopen(path.c_str(), "ab");
    if (probe) {
        fclose(probe);
        GTEST_SKIP() << "this process may write read-only files (Wine as root)";
    }
    EXPECT_EQ(Save(path), XpmOpenFailed);
    EXPECT_EQ(ReadFileBytes(path), old_bytes);
    EXPECT_EQ(DirectoryEntries(dir.path), std::vector<std::string>{"locked.xpm"});
}

// A target another program holds open without sharing deletion cannot be
// replaced: the save fails at the move, the target is as it was and the
// new file is gone.
TEST_F(SaveReplaceWin32Test, FailedMoveLeavesTheTargetAsItWas) {
    const std::string path = dir.Path("busy.xpm");
    WriteFileBytes(path, old_bytes);
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Save(path), XpmOpenFailed);
    CloseHandle(held);
    EXPECT_EQ(ReadFileBytes(path), old_bytes);
    EXPECT_EQ(DirectoryEntries(dir.path), std::vector<std::string>{"busy.xpm"});
}

// A file with a second name, or with an attribute a new file would not
// carry, is written in place: both names see the new image, the attribute
// stays.
TEST_F(SaveReplaceWin32Test, HardLinksAndHiddenFilesAreWrittenInPlace) {
    const std::string path = dir.Path("linked.xpm"), other = dir.Path("other-name.xpm");
    WriteFileBytes(path, old_bytes);
    ASSERT_TRUE(CreateHardLinkA(other.c_str(), path.c_str(), nullptr));
    ASSERT_EQ(Save(path), XpmSuccess);
    EXPECT_NE(ReadFileBytes(path), old_bytes);
    EXPECT_EQ(ReadFileBytes(other), ReadFileBytes(path));

    const std::string hidden = dir.Path("hidden.xpm");
    WriteFileBytes(hidden, old_bytes);
    ASSERT_TRUE(SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_EQ(Save(hidden), XpmSuccess);
    EXPECT_NE(ReadFileBytes(hidden), old_bytes);
    EXPECT_TRUE(GetFileAttributesA(hidden.c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(DirectoryEntries(dir.path),
              (std::vector<std::string>{"hidden.xpm", "linked.xpm", "other-name.xpm"}));
}

// A folder that cannot be created in leaves the save to libXpm, which
// fails to create its file too: nothing appears.
TEST_F(SaveReplaceWin32Test, MissingFolderFailsWithoutLeavingAnything) {
    EXPECT_EQ(Save(dir.Path("no-such-folder/x.xpm")), XpmOpenFailed);
    EXPECT_TRUE(DirectoryEntries(dir.path).empty());
}

}  // namespace
