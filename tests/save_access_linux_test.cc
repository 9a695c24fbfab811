// SPDX-License-Identifier: MIT
// Who may read a saved file, and what a save leaves where it cannot rename:
// a replace keeps the old file's mode, owner, group and access ACL and takes
// nothing from its folder's default ACL; a new file is made as the folder
// makes any new file; a rewrite in place that fails puts the old bytes back;
// a killed save's leftovers go with the next save into the folder. Linux
// only: ACLs and extended attributes, flock, mount namespaces.
#include "gtest_xpm.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "saved_image.h"
#include "test_files.h"

namespace {

const uid_t kNobody = 65534;
const char kAccessAcl[] = "system.posix_acl_access";
const char kDefaultAcl[] = "system.posix_acl_default";
// A child's exit code for "this cannot be set up here".
const int kCannotSetUp = 77;

// A POSIX ACL as the kernel stores it in system.posix_acl_*: a version,
// then entries of tag, permissions and id, sorted by tag.
struct AclEntry {
    uint16_t tag, perm;
    uint32_t id;
};
std::string AclBytes(const std::vector<AclEntry> &entries) {
    std::string bytes;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) bytes.push_back((char)(v >> (8 * i)));
    };
    auto put16 = [&](uint16_t v) {
        bytes.push_back((char)v);
        bytes.push_back((char)(v >> 8));
    };
    put32(2);
    for (const AclEntry &e : entries) {
        put16(e.tag);
        put16(e.perm);
        put32(e.id);
    }
    return bytes;
}
const uint16_t kUserObj = 1, kUser = 2, kGroupObj = 4, kMask = 0x10, kOther = 0x20;
const uint32_t kNoId = 0xffffffffu;

// The attribute's value, or "" with errno set when it has none.
std::string Attribute(const std::string &path, const char *name) {
    char value[512];
    ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string() : std::string(value, (size_t)n);
}

bool SetAttribute(const std::string &path, const char *name, const std::string &value) {
    return setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

struct stat StatOf(const std::string &path) {
    struct stat st;
    memset(&st, 0, sizeof st);
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

// Runs body in a child process, as nobody when drop is set (and the test
// runs as root); its exit code, or -1 when it did not exit.
int InChild(const std::function<int()> &body, bool drop = false) {
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        if (drop && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            _exit(kCannotSetUp);
        }
        _exit(body());
    }
    int wstatus = 0;
    if (pid < 0 || waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus)) return -1;
    return WEXITSTATUS(wstatus);
}

// Whether nobody may open path for reading.
bool NobodyCanRead(const std::string &path) {
    return InChild(
               [&] {
                   int fd = open(path.c_str(), O_RDONLY);
                   if (fd >= 0) close(fd);
                   return fd >= 0 ? 0 : 1;
               },
               true) == 0;
}

int Save(const std::string &path, const TestImage &image) {
    HostImage record = image.Record();
    return WriteXpmImage(path.c_str(), &record);
}

// The entries of a folder other than the ones named.
std::vector<std::string> Others(const std::string &folder, const std::vector<std::string> &known) {
    std::vector<std::string> others;
    for (const std::string &name : DirectoryEntries(folder)) {
        bool listed = false;
        for (const std::string &k : known) listed = listed || k == name;
        if (!listed) others.push_back(name);
    }
    return others;
}

class SaveAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to try files as another user";
        ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
        folder = dir.Path("folder");
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        const std::string probe = folder + "/probe";
        WriteFileBytes(probe, "");
        const bool acls = SetAttribute(
            probe, kAccessAcl, AclBytes({{kUserObj, 6, kNoId}, {kGroupObj, 4, kNoId}, {kOther, 4, kNoId}}));
        unlink(probe.c_str());
        if (!acls) GTEST_SKIP() << "no POSIX ACLs on this file system (" << strerror(errno) << ")";
    }
    TempDir dir;
    std::string folder;
    const TestImage old_image = MakeTestImage(20, 10, 30, 1);
    const TestImage new_image = MakeTestImage(24, 12, 40, 2);
};

// The folder grants nobody rw to every new file through its default ACL.
// A file the owner made 0640 without an ACL stays unreadable to nobody
// after a save; a file with an ACL of its own keeps exactly that ACL; a new
// file gets what the folder gives any new file.
TEST_F(SaveAccessTest, ReplaceKeepsWhoMayReadAndANewFileGetsTheFoldersRules) {
    const std::string folder_default = AclBytes({{kUserObj, 7, kNoId},
                                                 {kUser, 6, kNobody},
                                                 {kGroupObj, 5, kNoId},
                                                 {kMask, 7, kNoId},
                                                 {kOther, 0, kNoId}});
    ASSERT_TRUE(SetAttribute(folder, kDefaultAcl, folder_default));
    const std::string own_acl = AclBytes({{kUserObj, 6, kNoId},
                                          {kUser, 4, kNobody},
                                          {kGroupObj, 0, kNoId},
                                          {kMask, 4, kNoId},
                                          {kOther, 0, kNoId}});
    const struct {
        const char *label;
        const char *acl;  // the file's own access ACL: none, or own_acl
        bool nobody_reads;
    } cases[] = {
        {"0640 without an ACL", nullptr, false},
        {"an ACL that lets nobody read", "own", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = folder + "/kept.xpm";
        unlink(path.c_str());
        ASSERT_EQ(Save(path, old_image), XpmSuccess);
        // Made in this folder, the file has the default ACL: take it off,
        // or put the file's own in its place, as its owner would.
        if (c.acl) {
            ASSERT_TRUE(SetAttribute(path, kAccessAcl, own_acl));
        } else {
            ASSERT_EQ(removexattr(path.c_str(), kAccessAcl), 0);
            ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        }
        ASSERT_EQ(NobodyCanRead(path), c.nobody_reads);
        const struct stat before = StatOf(path);
        ASSERT_EQ(Save(path, new_image), XpmSuccess);
        const struct stat after = StatOf(path);
        EXPECT_TRUE(ReadsBackAs(path, new_image));
        EXPECT_NE(after.st_ino, before.st_ino) << "replaced by a rename";
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(Attribute(path, kAccessAcl), c.acl ? own_acl : std::string());
        EXPECT_EQ(NobodyCanRead(path), c.nobody_reads);
        EXPECT_EQ(DirectoryEntries(folder), std::vector<std::string>{"kept.xpm"});
    }
    // A new file: the same as one libXpm makes there itself (it asks for
    // mode 0644).
    const std::string made = folder + "/made-by-open", saved = folder + "/new.xpm";
    int fd = open(made.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(Save(saved, new_image), XpmSuccess);
    EXPECT_EQ(StatOf(saved).st_mode, StatOf(made).st_mode);
    EXPECT_EQ(Attribute(saved, kAccessAcl), Attribute(made, kAccessAcl));
    EXPECT_NE(Attribute(saved, kAccessAcl), "") << "the folder's default ACL";
}

// Extended attributes the process can set go with the file through a
// rename; a set-group-ID folder gives a new file its group as it gives any.
TEST_F(SaveAccessTest, AttributesAndTheFoldersGroupGoWithTheFile) {
    const std::string path = folder + "/marked.xpm";
    ASSERT_EQ(Save(path, old_image), XpmSuccess);
    if (!SetAttribute(path, "user.xdg.origin.url", "https://example.invalid/a.xpm")) {
        GTEST_SKIP() << "no user extended attributes here";
    }
    const ino_t before = StatOf(path).st_ino;
    ASSERT_EQ(Save(path, new_image), XpmSuccess);
    EXPECT_NE(StatOf(path).st_ino, before);
    EXPECT_EQ(Attribute(path, "user.xdg.origin.url"), "https://example.invalid/a.xpm");

    ASSERT_EQ(chown(folder.c_str(), 0, kNobody), 0);
    ASSERT_EQ(chmod(folder.c_str(), 02775), 0);
    const std::string fresh = folder + "/grouped.xpm";
    ASSERT_EQ(Save(fresh, new_image), XpmSuccess);
    EXPECT_EQ(StatOf(fresh).st_gid, kNobody);
}

// Any umask: the save's folders get owner rwx of their own, and a new file
// the mode the umask gives any file libXpm makes (it asks for 0644), a
// compressed one too.
TEST_F(SaveAccessTest, AnyUmaskSaves) {
    ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
    for (const char *name : {"masked.xpm", "masked.xpm.gz", "masked.xpm.Z"}) {
        for (mode_t mask : {0222, 0200, 0277, 0022, 0002, 0000}) {
            char trace[64];
            snprintf(trace, sizeof trace, "%s, umask %03o", name, (unsigned)mask);
            SCOPED_TRACE(trace);
            const std::string path = folder + "/" + name;
            unlink(path.c_str());
            int code = InChild(
                [&] {
                    umask(mask);
                    if (Save(path, old_image) != XpmSuccess) return 1;
                    struct stat st;
                    if (stat(path.c_str(), &st) != 0 || (st.st_mode & 0777) != (0644 & ~mask)) return 2;
                    if (chmod(path.c_str(), 0600) != 0 || Save(path, new_image) != XpmSuccess) return 3;
                    if (stat(path.c_str(), &st) != 0 || (st.st_mode & 0777) != 0600) return 4;
                    return ReadsBackAs(path, new_image) ? 0 : 5;
                },
                true);
            EXPECT_EQ(code, 0);
            EXPECT_EQ(DirectoryEntries(folder), std::vector<std::string>{name});
            unlink(path.c_str());
        }
    }
}

// Where a rename cannot keep the file, it is rewritten in place: a second
// hard link, a folder that takes no new entry (the old bytes are kept in
// /var/tmp then), a file bound over another (rename gives EBUSY). Each
// keeps its inode and all its names, and nothing is left anywhere.
TEST_F(SaveAccessTest, InPlaceRewritesKeepTheFile) {
    enum Setup { kHardLink, kLockedFolder, kBoundFile };
    const struct {
        const char *label;
        Setup setup;
        bool as_nobody;
    } cases[] = {
        {"second hard link", kHardLink, true},
        {"folder that takes no new entry", kLockedFolder, true},
        {"a file bound over the target", kBoundFile, false},
    };
    ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
    const std::string shared = "/var/tmp/.xpm-" + std::to_string(kNobody);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = folder + "/in-place.xpm", second = dir.Path("second-name.xpm");
        unlink(path.c_str());
        unlink(second.c_str());
        ASSERT_EQ(Save(path, old_image), XpmSuccess);
        ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(chmod(path.c_str(), 0644), 0);
        if (c.setup == kHardLink) {
            ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
        }
        if (c.setup == kBoundFile) WriteFileBytes(second, ReadFileBytes(path));
        const ino_t inode = StatOf(c.setup == kBoundFile ? second : path).st_ino;
        int code = InChild([&] {
            // The bind lives and dies with this child's namespace.
            if (c.setup == kBoundFile &&
                (unshare(CLONE_NEWNS) != 0 ||
                 mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                 mount(second.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)) {
                return kCannotSetUp;
            }
            if (c.setup == kLockedFolder && chmod(folder.c_str(), 0555) != 0) return 1;
            if (c.as_nobody && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
                return kCannotSetUp;
            }
            if (Save(path, new_image) != XpmSuccess) return 2;
            if (!ReadsBackAs(path, new_image)) return 3;
            struct stat st;
            if (stat(path.c_str(), &st) != 0 || st.st_ino != inode) return 4;
            return 0;
        });
        chmod(folder.c_str(), 0755);
        if (code == kCannotSetUp) {
            printf("skipped \"%s\": cannot be set up here\n", c.label);
            continue;
        }
        EXPECT_EQ(code, 0);
        if (c.setup != kLockedFolder) {
            EXPECT_TRUE(ReadsBackAs(second, new_image)) << "the file behind both names";
        }
        EXPECT_EQ(DirectoryEntries(folder), std::vector<std::string>{"in-place.xpm"});
        EXPECT_FALSE(FileExists(shared)) << "the copy kept in /var/tmp is gone";
    }
}

// A rewrite in place that the disk cannot take puts the old bytes back and
// fails; a file whose bytes cannot be copied first is not touched at all.
TEST_F(SaveAccessTest, FailedRewriteKeepsTheOldBytes) {
    const std::string mount_point = dir.Path("small");
    ASSERT_EQ(mkdir(mount_point.c_str(), 0755), 0);
    const TestImage small_image = MakeTestImage(40, 40, 50, 3);    // about 3 KB
    const TestImage large_image = MakeNoisyImage(90, 90, 900, 4);  // about 30 KB
    int code = InChild([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0) {
            return kCannotSetUp;
        }
        const std::string path = mount_point + "/linked.xpm", second = mount_point + "/other-name.xpm";
        if (Save(path, large_image) != XpmSuccess) return 1;
        const size_t large_size = ReadFileBytes(path).size();
        if (Save(path, small_image) != XpmSuccess || link(path.c_str(), second.c_str()) != 0) return 1;
        // Room for the new file, the copy of the old one and the record, but
        // not for the new bytes in the target as well.
        struct statvfs fs;
        if (statvfs(mount_point.c_str(), &fs) != 0) return 1;
        const size_t page = 4096, free_bytes = (size_t)fs.f_bavail * fs.f_bsize;
        const size_t keep_free = (large_size + page - 1) / page * page + 3 * page;
        if (free_bytes < keep_free + page) return kCannotSetUp;
        WriteFileBytes(mount_point + "/filler", std::string(free_bytes - keep_free, 'x'));
        const std::string old_bytes = ReadFileBytes(path);
        const int status = Save(path, large_image);
        if (status == XpmSuccess) return 2;
        if (status != XpmOpenFailed) return 3;
        if (ReadFileBytes(path) != old_bytes || ReadFileBytes(second) != old_bytes) return 4;
        if (DirectoryEntries(mount_point) !=
            std::vector<std::string>{"filler", "linked.xpm", "other-name.xpm"}) {
            return 5;
        }
        return 0;
    });
    if (code == kCannotSetUp) GTEST_SKIP() << "cannot mount a small tmpfs here (needs mount namespaces)";
    EXPECT_EQ(code, 0);

    // Write-only to its owner: no copy of the old bytes can be made.
    const std::string path = folder + "/write-only.xpm", second = dir.Path("write-only-link.xpm");
    ASSERT_EQ(Save(path, old_image), XpmSuccess);
    ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
    ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(path.c_str(), 0200), 0);
    const std::string old_bytes = ReadFileBytes(path);
    code = InChild([&] { return Save(path, new_image) == XpmOpenFailed ? 0 : 1; }, true);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFileBytes(path), old_bytes);
    EXPECT_EQ(DirectoryEntries(folder), std::vector<std::string>{"write-only.xpm"});
}

// A sparse target costs its data, not its length. A hard-linked file of a
// 64 MiB hole and a little data, on a 1 MiB file system, is rewritten in
// place: its copy keeps the hole. And a writable file in a folder that
// takes no new entry, on a full file system, keeps its copy in /var/tmp (a
// roomy file system of its own here): the new bytes would not fit into its
// hole, so the save is refused before the file is touched (whatever room it
// took for them given back), and no copy is left behind.
TEST_F(SaveAccessTest, SparseTargetsCostTheirDataNotTheirLength) {
    const std::string small = dir.Path("small"), var_tmp = "/var/tmp";
    ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
    const uint64_t kHole = 64u << 20;
    int code = InChild([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0 ||
            mount("tmpfs", var_tmp.c_str(), "tmpfs", 0, "size=256m,mode=1777") != 0) {
            return kCannotSetUp;
        }
        auto sparse = [&](const std::string &path) {
            int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0666);
            const bool made = fd >= 0 && pwrite(fd, "old", 3, (off_t)kHole) == 3;
            if (fd >= 0) close(fd);
            return made;
        };
        const std::string linked = small + "/linked.xpm";
        if (!sparse(linked) || link(linked.c_str(), (small + "/second.xpm").c_str()) != 0) return 1;
        if (Save(linked, new_image) != XpmSuccess || !ReadsBackAs(linked, new_image)) return 2;
        if (unlink(linked.c_str()) != 0 || unlink((small + "/second.xpm").c_str()) != 0) return 1;

        const std::string locked = small + "/locked", kept = locked + "/kept.xpm";
        if (mkdir(locked.c_str(), 0755) != 0 || !sparse(kept) || chown(kept.c_str(), kNobody, kNobody) != 0)
            return 1;
        struct statvfs fs;
        if (statvfs(small.c_str(), &fs) != 0) return 1;
        WriteFileBytes(small + "/filler", std::string((size_t)fs.f_bavail * fs.f_bsize, 'x'));
        if (chmod(locked.c_str(), 0555) != 0 || setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
            setuid(kNobody) != 0) {
            return 1;
        }
        struct stat st, before;
        if (stat(kept.c_str(), &before) != 0 || statvfs(small.c_str(), &fs) != 0) return 1;
        const fsblkcnt_t free_before = fs.f_bfree;
        if (Save(kept, MakeNoisyImage(90, 90, 900, 4)) != XpmOpenFailed) return 3;
        if (stat(kept.c_str(), &st) != 0 || (uint64_t)st.st_size != kHole + 3 ||
            st.st_blocks != before.st_blocks || st.st_mtim.tv_sec != before.st_mtim.tv_sec ||
            st.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
            return 4;
        }
        if (statvfs(small.c_str(), &fs) != 0 || fs.f_bfree != free_before) return 6;
        if (DirectoryEntries(var_tmp) != std::vector<std::string>{}) return 5;
        return 0;
    });
    if (code == kCannotSetUp) GTEST_SKIP() << "cannot mount small file systems here (needs mount namespaces)";
    EXPECT_EQ(code, 0)
        << "1: set-up, 2: the sparse rewrite, 3: the refused save, 4: its file, 5: a copy left";
}

// A path that leaves the save's folder no room under PATH_MAX still saves,
// new and over an old file, through descriptors.
TEST_F(SaveAccessTest, PathsNearPathMaxSave) {
    std::string path = dir.path;
    const std::string component(200, 'd');
    while (path.size() + 1 + component.size() + 1 + 12 < PATH_MAX - 8) {
        path += "/" + component;
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << strerror(errno);
    }
    const std::string base = path;
    for (size_t room : {(size_t)2, (size_t)13}) {
        SCOPED_TRACE(room);
        // A file name that brings the path to PATH_MAX - 1 - room bytes.
        const size_t name_length = PATH_MAX - 1 - room - base.size() - 1;
        path = base + "/" + std::string(name_length - 4, 'n') + ".xpm";
        ASSERT_EQ(path.size(), (size_t)PATH_MAX - 1 - room);
        ASSERT_EQ(Save(path, old_image), XpmSuccess);
        ASSERT_EQ(Save(path, new_image), XpmSuccess);
        EXPECT_TRUE(ReadsBackAs(path, new_image));
        EXPECT_EQ(DirectoryEntries(base).size(), 1u + (room == 13 ? 1u : 0u));
    }
}

// What a killed save left: its folder, which no running save holds, goes
// with the next save into the same folder, and a target it was rewriting
// in place gets its old bytes back when it is cut off, and only then. The
// rewrite writes the new bytes over the old ones and cuts the file to
// their length last, so a cut-off file is one whose every byte is the old
// file's or the new one's at its offset, no shorter than the old file: a
// file emptied or changed since, or another file under the name, stays as
// it is. A folder that a living save holds stays.
TEST_F(SaveAccessTest, KilledSavesAreClearedByTheNextSave) {
    const std::string staging = folder + "/.xpm-0";
    const std::string path = folder + "/target.xpm";
    ASSERT_EQ(Save(path, old_image), XpmSuccess);
    const std::string small = ReadFileBytes(path);
    ASSERT_EQ(Save(path, new_image), XpmSuccess);
    const std::string large = ReadFileBytes(path);
    ASSERT_LT(small.size(), large.size());
    const size_t half = small.size() / 2, past = (small.size() + large.size()) / 2;
    std::string flipped = small;
    flipped[half] = '\x01';
    const struct {
        const char *label;
        bool growing;      // old small, new large (else the other way round)
        std::string left;  // what the target holds after the kill
        bool other_file;   // another file has taken the name since
        bool repaired;     // the old bytes come back
    } cases[] = {
        {"cut off in the new bytes", true, large.substr(0, half) + small.substr(half), false, true},
        {"cut off past the old length", true, large.substr(0, past), false, true},
        {"cut off putting the old bytes back", true, small.substr(0, half) + large.substr(half), false, true},
        {"the new bytes written, not yet cut", false, small + large.substr(small.size()), false, true},
        {"the new bytes complete", true, large, false, false},
        {"the new bytes complete and cut", false, small, false, false},
        {"emptied since", true, "", false, false},
        {"changed since", true, flipped, false, false},
        {"another file under the name", true, large.substr(0, half) + small.substr(half), true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string &old_bytes = c.growing ? small : large, &new_bytes = c.growing ? large : small;
        ASSERT_EQ(mkdir(staging.c_str(), 0700), 0);
        // A rename's leftover, and an in-place rewrite's.
        ASSERT_EQ(mkdir((staging + "/renamed12345").c_str(), 0700), 0);
        WriteFileBytes(staging + "/renamed12345/target.xpm", new_bytes.substr(0, 100));
        const std::string rewrite = staging + "/rewrite56789";
        ASSERT_EQ(mkdir(rewrite.c_str(), 0700), 0);
        WriteFileBytes(rewrite + "/target.xpm", new_bytes);
        WriteFileBytes(rewrite + "/#old", old_bytes);
        WriteFileBytes(path, c.left);
        const struct stat target = StatOf(path), where = StatOf(folder);
        WriteFileBytes(rewrite + "/#target",
                       "xpmplugin rewrite 2\n" + std::to_string(where.st_dev) + " " +
                           std::to_string(where.st_ino) + "\n" + std::to_string(target.st_dev) + " " +
                           std::to_string(target.st_ino) + " " + std::to_string(old_bytes.size()) + " " +
                           std::to_string(new_bytes.size()) + "\ntarget.xpm\ntarget.xpm");
        if (c.other_file) {
            WriteFileBytes(path + ".other", c.left);
            ASSERT_EQ(rename((path + ".other").c_str(), path.c_str()), 0);
        }
        ASSERT_EQ(Save(folder + "/another.xpm", new_image), XpmSuccess);
        EXPECT_EQ(ReadFileBytes(path), c.repaired ? old_bytes : c.left);
        EXPECT_FALSE(FileExists(staging)) << "the last save out removes the staging folder";
    }

    // A save still at work holds its folder.
    ASSERT_EQ(mkdir(staging.c_str(), 0700), 0);
    const std::string held = staging + "/heldbyalive1";
    ASSERT_EQ(mkdir(held.c_str(), 0700), 0);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t holder = fork();
    if (holder == 0) {
        int fd = open(held.c_str(), O_RDONLY | O_DIRECTORY);
        char c = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        if (write(go[1], &c, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(go[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    ASSERT_EQ(Save(folder + "/another.xpm", new_image), XpmSuccess);
    EXPECT_EQ(DirectoryEntries(staging), std::vector<std::string>{"heldbyalive1"});
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(go[0]);
    close(go[1]);
    ASSERT_EQ(Save(folder + "/another.xpm", old_image), XpmSuccess);
    EXPECT_FALSE(FileExists(staging));
    EXPECT_EQ(Others(folder, {"another.xpm", "target.xpm"}), std::vector<std::string>{});
}

// Many saves into one folder at once, so that staging folders are made and
// removed under each other's feet all the time: every save succeeds, and
// the last one out leaves nothing.
TEST(SaveStagingTest, ConcurrentSavesIntoOneFolder) {
    TempDir dir;
    const int kThreads = 8, kSaves = 60;
    const TestImage image = MakeTestImage(8, 8, 5, 9);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    std::atomic<int> ready(0);
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            ready++;
            while (ready < kThreads) std::this_thread::yield();
            const std::string path = dir.Path("icon" + std::to_string(t) + ".xpm");
            for (int k = 0; k < kSaves; k++) {
                if (k % 3 == 0) unlink(path.c_str());
                failures[t] += Save(path, image) != XpmSuccess;
            }
        });
    }
    for (std::thread &t : threads) t.join();
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_EQ(DirectoryEntries(dir.path).size(), (size_t)kThreads);
}

}  // namespace
