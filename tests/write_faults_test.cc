// SPDX-License-Identifier: MIT
// Saves that the file system refuses: each gets its status, and nothing is
// lost beyond what the status says. Permission cases run in a child that
// gives up root (the suite runs as root in CI, where nothing is denied);
// the full disk is a small tmpfs mounted in a private mount namespace.
// A file-size limit and a null pixel pointer are covered in
// write_xpm_test.cc.
#include "gtest_xpm.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "plugin/plugin.h"
#include "test_files.h"

namespace {

const uid_t kNobody = 65534;
// A child's exit code for "the fault could not be set up here".
const int kCannotDeny = 77;

std::vector<unsigned char> Pixels(uint32_t width, uint32_t height) {
    std::vector<unsigned char> pixels((size_t)width * height * 3);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (unsigned char)(i * 37 / 5);
    return pixels;
}

enum Setup {
    kUnwritableDirectory,  // the target's directory is not writable
    kReadOnlyFile,         // the target exists and is read-only
    kPathIsDirectory,      // the target is a directory
};

struct FaultCase {
    const char *label;
    Setup setup;
    const char *name;  // in the case's directory
    bool unprivileged;
    int status;
};

const FaultCase kCases[] = {
    {"unwritable directory", kUnwritableDirectory, "locked/new.xpm", true, XpmOpenFailed},
    {"unwritable directory, .gz name", kUnwritableDirectory, "locked/new.xpm.gz", true, XpmOpenFailed},
    {"read-only existing file", kReadOnlyFile, "ro.xpm", true, XpmOpenFailed},
    {"read-only existing file, .gz name", kReadOnlyFile, "ro.xpm.gz", true, XpmOpenFailed},
    {"path is a directory", kPathIsDirectory, "target.xpm", false, XpmOpenFailed},
    {"path is a directory, .gz name", kPathIsDirectory, "target.xpm.gz", false, XpmOpenFailed},
};

// Gives up root for good; returns false if the process could still write
// where it must not.
bool DropPrivileges(const std::string &denied) {
    if (geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
            return false;
        }
    }
    return access(denied.c_str(), W_OK) != 0;
}

TEST(WriteFaultsTest, RefusedSaves) {
    std::vector<unsigned char> pixels = Pixels(30, 20);
    const HostImage image = {30, 20, 0, pixels.data()};
    for (const FaultCase &c : kCases) {
        TempDir dir;
        ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);  // reachable after the drop
        std::string path = dir.Path(c.name);
        std::string denied = path;  // what the child must not be able to write
        const std::string old_content = "old content\n";
        switch (c.setup) {
            case kUnwritableDirectory:
                ASSERT_EQ(mkdir(dir.Path("locked").c_str(), 0555), 0);
                denied = dir.Path("locked");
                break;
            case kReadOnlyFile:
                WriteFileBytes(path, old_content);
                ASSERT_EQ(chmod(path.c_str(), 0444), 0);
                break;
            case kPathIsDirectory:
                ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
                WriteFileBytes(path + "/inside", old_content);
                break;
        }

        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (c.unprivileged && !DropPrivileges(denied)) _exit(kCannotDeny);
            // Statuses are small negative numbers or 0; shift them into an exit code.
            _exit(WriteXpmImage(path.c_str(), &image) + 10);
        }
        int wstatus = 0;
        ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
        ASSERT_TRUE(WIFEXITED(wstatus)) << c.label;
        if (WEXITSTATUS(wstatus) == kCannotDeny) {
            printf("skipped \"%s\": cannot take write access away from this process\n", c.label);
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(wstatus) - 10, c.status) << c.label;

        switch (c.setup) {
            case kUnwritableDirectory:
                EXPECT_FALSE(FileExists(path)) << c.label;
                break;
            case kReadOnlyFile: {
                EXPECT_EQ(ReadFileBytes(path), old_content) << c.label;
                struct stat st;
                ASSERT_EQ(stat(path.c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 0777, 0444u) << c.label;
                break;
            }
            case kPathIsDirectory: {
                struct stat st;
                ASSERT_EQ(stat(path.c_str(), &st), 0);
                EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.label;
                EXPECT_EQ(ReadFileBytes(path + "/inside"), old_content) << c.label;
                break;
            }
        }
        // Restore write access so that the directory can be removed.
        chmod(dir.Path("locked").c_str(), 0755);
    }
}

// Outcomes of the full-disk child, reported through its exit code bits.
enum DiskFullResult {
    kFitsSaved = 1,      // a save that fits succeeded and reads back
    kTooBigRefused = 2,  // a save that does not fit returned XpmOpenFailed
    kNothingLeft = 4,    // and left nothing behind: no file, no folder
    kOldKept = 8,        // the same save over an existing file kept it byte for byte
    kFreedAgain = 16,    // the failed saves' space is free again
};

// A 64 KiB tmpfs: a small image fits, a large one does not. libXpm reports
// success for failed writes; the save's completeness check must catch it.
TEST(WriteFaultsTest, FullDiskIsOpenFailed) {
    TempDir dir;
    std::string mount_point = dir.Path("small");
    ASSERT_EQ(mkdir(mount_point.c_str(), 0755), 0);
    std::vector<unsigned char> small = Pixels(16, 16);
    std::vector<unsigned char> large = Pixels(400, 300);  // about 490 KB as XPM

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The mount lives and dies with this child's private namespace.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0) {
            _exit(kCannotDeny);
        }
        int result = 0;
        std::string fits = mount_point + "/fits.xpm";
        HostImage image = {16, 16, 0, small.data()};
        if (WriteXpmImage(fits.c_str(), &image) == XpmSuccess) {
            HostImage back = {0, 0, 0, nullptr};
            std::vector<unsigned char> read(small.size());
            if (ReadXpmImage(fits.c_str(), &back) == XpmSuccess) {
                back.pixels = read.data();
                if (ReadXpmImage(fits.c_str(), &back) == XpmSuccess && read == small) {
                    result |= kFitsSaved;
                }
            }
        }
        const std::string fits_bytes = ReadFileBytes(fits);
        std::string big = mount_point + "/big.xpm";
        image = {400, 300, 0, large.data()};
        if (WriteXpmImage(big.c_str(), &image) == XpmOpenFailed) result |= kTooBigRefused;
        if (DirectoryEntries(mount_point) == std::vector<std::string>{"fits.xpm"}) result |= kNothingLeft;
        if (WriteXpmImage(fits.c_str(), &image) == XpmOpenFailed && ReadFileBytes(fits) == fits_bytes &&
            DirectoryEntries(mount_point) == std::vector<std::string>{"fits.xpm"}) {
            result |= kOldKept;
        }
        image = {16, 16, 0, small.data()};
        if (WriteXpmImage(big.c_str(), &image) == XpmSuccess) result |= kFreedAgain;
        _exit(result);
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus));
    if (WEXITSTATUS(wstatus) == kCannotDeny) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and mount namespaces)";
    }
    int result = WEXITSTATUS(wstatus);
    EXPECT_TRUE(result & kFitsSaved) << "a save that fits the disk";
    EXPECT_TRUE(result & kTooBigRefused) << "a save that does not fit must be XpmOpenFailed";
    EXPECT_TRUE(result & kNothingLeft) << "a failed new file must leave nothing";
    EXPECT_TRUE(result & kOldKept) << "a failed save over a file must keep it";
    EXPECT_TRUE(result & kFreedAgain) << "saving again after a failed save";
}

}  // namespace
