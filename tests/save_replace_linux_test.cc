// SPDX-License-Identifier: MIT
// Saves over existing files: replaced by a rename when a new file can stand
// in for the old one completely, rewritten in place when a rename would
// change what the target is; either way nothing is left beside it. A save
// killed at any moment leaves the old image or the new one. Linux only:
// links, owners, extended attributes, fork and kill.
#include "gtest_xpm.h"

#include <errno.h>
#include <grp.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "saved_image.h"
#include "test_files.h"
#include "write/write_conversion.h"

namespace {

const uid_t kNobody = 65534;

ino_t InodeOf(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

struct stat StatOf(const std::string &path) {
    struct stat st;
    memset(&st, 0, sizeof st);
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

// Runs WriteXpmImage in a child, as nobody when drop is set (and the test
// runs as root): the status, or kNotRun when the child could not drop.
const int kNotRun = 100;
int SaveInChild(const std::string &path, const TestImage &image, bool drop) {
    pid_t pid = fork();
    if (pid == 0) {
        if (drop && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            _exit(kNotRun);
        }
        HostImage record = image.Record();
        // Statuses are small numbers from -4 to 1: shift them into an exit code.
        _exit(WriteXpmImage(path.c_str(), &record) + 10);
    }
    int wstatus = 0;
    if (pid < 0 || waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus)) return kNotRun;
    return WEXITSTATUS(wstatus) == kNotRun ? kNotRun : WEXITSTATUS(wstatus) - 10;
}

enum Setup {
    kPlainFile,     // an ordinary file
    kSymlink,       // a link to a file in another folder
    kHardLink,      // a file with a second name
    kXattr,         // a file with a user extended attribute
    kLockedFolder,  // a writable file in a folder that takes no new entry
    kEmptyFile,     // an existing empty file
};

struct ReplaceCase {
    const char *label;
    Setup setup;
    const char *name;
    bool by_rename;  // a new file takes the name (else the old one is rewritten)
};

const ReplaceCase kReplaceCases[] = {
    {"plain file", kPlainFile, "t.xpm", true},
    {"plain file, .gz", kPlainFile, "t.xpm.gz", true},
    {"empty file", kEmptyFile, "t.xpm", true},
    {"symbolic link", kSymlink, "t.xpm", true},
    {"symbolic link, .gz", kSymlink, "t.xpm.gz", true},
    {"hard link", kHardLink, "t.xpm", false},
    {"hard link, .gz", kHardLink, "t.xpm.gz", false},
    {"extended attribute", kXattr, "t.xpm", true},
    {"unwritable folder, writable file", kLockedFolder, "t.xpm", false},
    {"unwritable folder, writable file, .gz", kLockedFolder, "t.xpm.gz", false},
};

// Permission bits, links and attributes of the old file survive its
// replacement; whether its inode does tells a rename from an in-place
// write.
TEST(SaveReplacePosixTest, KeepsWhatTheTargetIs) {
    const TestImage old_image = MakeTestImage(20, 10, 30, 1);
    const TestImage new_image = MakeTestImage(24, 12, 40, 2);
    for (const ReplaceCase &c : kReplaceCases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
        std::string folder = dir.Path("folder");
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        std::string path = folder + "/" + c.name;
        std::string file = path;  // the file behind the name
        if (c.setup == kSymlink) {
            ASSERT_EQ(mkdir(dir.Path("real").c_str(), 0755), 0);
            file = dir.Path("real/") + c.name;
            ASSERT_EQ(symlink(file.c_str(), path.c_str()), 0);
        }
        HostImage old_record = old_image.Record();
        if (c.setup == kEmptyFile) {
            WriteFileBytes(file, "");
        } else {
            ASSERT_EQ(WriteXpmImage(file.c_str(), &old_record), XpmSuccess);
        }
        ASSERT_EQ(chmod(file.c_str(), 0640), 0);
        if (c.setup == kHardLink) {
            ASSERT_EQ(link(file.c_str(), dir.Path("second").c_str()), 0);
        }
        if (c.setup == kXattr && setxattr(file.c_str(), "user.origin", "kept", 4, 0) != 0) {
            printf("skipped \"%s\": no user extended attributes here (%s)\n", c.label, strerror(errno));
            continue;
        }
        bool drop = false;
        if (c.setup == kLockedFolder) {
            // Root is never refused a new entry: the save runs as nobody then.
            if (geteuid() == 0) {
                ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
            }
            ASSERT_EQ(chmod(file.c_str(), 0660), 0);
            ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
            drop = true;
        }
        const struct stat before = StatOf(file);
        std::vector<std::string> entries = DirectoryEntries(folder);

        int status = SaveInChild(path, new_image, drop);
        chmod(folder.c_str(), 0755);
        ASSERT_NE(status, kNotRun);
        ASSERT_EQ(status, XpmSuccess);
        EXPECT_TRUE(ReadsBackAs(path, new_image));
        const struct stat after = StatOf(file);
        EXPECT_EQ(after.st_ino != before.st_ino, c.by_rename) << "replaced by a rename";
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(DirectoryEntries(folder), entries) << "nothing beside the target";
        if (c.setup == kSymlink) {
            struct stat link_st;
            ASSERT_EQ(lstat(path.c_str(), &link_st), 0);
            EXPECT_TRUE(S_ISLNK(link_st.st_mode)) << "the link stays a link";
            EXPECT_EQ(DirectoryEntries(dir.Path("real")), std::vector<std::string>{c.name});
        }
        if (c.setup == kHardLink) {
            EXPECT_EQ(InodeOf(dir.Path("second")), after.st_ino) << "both names keep one file";
            EXPECT_EQ(after.st_nlink, 2u);
        }
        if (c.setup == kXattr) {
            char value[8] = {0};
            EXPECT_EQ(getxattr(file.c_str(), "user.origin", value, sizeof value), 4);
            EXPECT_STREQ(value, "kept");
        }
    }
}

// A file of another owner: root replaces it and gives the new file the old
// owner; anyone else, who cannot, rewrites it in place (when its
// permissions let them write it at all).
TEST(SaveReplacePosixTest, KeepsAnotherOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of another owner";
    const TestImage image = MakeTestImage(16, 16, 20, 3);
    const struct {
        const char *label;
        uid_t owner;
        bool drop;  // save as nobody
        bool by_rename;
    } cases[] = {
        {"nobody's file saved by root", kNobody, false, true},
        {"root's writable file saved by nobody", 0, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
        std::string path = dir.Path("owned.xpm");
        WriteFileBytes(path, "old");
        ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(chmod(path.c_str(), 0666), 0);
        const struct stat before = StatOf(path);
        ASSERT_EQ(SaveInChild(path, image, c.drop), XpmSuccess);
        const struct stat after = StatOf(path);
        EXPECT_TRUE(ReadsBackAs(path, image));
        EXPECT_EQ(after.st_ino != before.st_ino, c.by_rename);
        EXPECT_EQ(after.st_uid, c.owner);
        EXPECT_EQ(after.st_gid, c.owner);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(DirectoryEntries(dir.path), std::vector<std::string>{"owned.xpm"});
    }
}

// The array name libXpm writes is taken from the file name; the module has
// libXpm write under a name where every byte but letters, digits, '_', '.'
// and '-' became '_', so that any name reads back, and a name of those
// bytes alone keeps the array name libXpm gives it (compared with libXpm's
// own write).
TEST(SaveReplacePosixTest, AnyNameReadsBack) {
    const TestImage image = MakeTestImage(9, 7, 12, 4);
    const struct {
        const char *name;
        const char *array;  // what the module's file declares
    } cases[] = {
        {"q\"uote.xpm", "q_uote_xpm"},     {"two words.xpm", "two_words_xpm"},
        {"caf\xc3\xa9.xpm", "caf___xpm"},  {"tab\tand\\back.xpm", "tab_and_back_xpm"},
        {"a.b-c_D9.xpm", "a_b_c_D9_xpm"},  {"q\"uote.xpm.gz", nullptr},
        {"caf\xc3\xa9 \".xpm.Z", nullptr},
    };
    TempDir dir;
    ASSERT_EQ(mkdir(dir.Path("libxpm").c_str(), 0755), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.Path(c.name);
        HostImage record = image.Record();
        ASSERT_EQ(WriteXpmImage(path.c_str(), &record), XpmSuccess);
        EXPECT_TRUE(ReadsBackAs(path, image));
        if (!c.array) continue;
        std::string text = ReadFileBytes(path);
        EXPECT_EQ(text.substr(0, text.find('\n', 11) + 1),
                  std::string("/* XPM */\nstatic char * ") + c.array + "[] = {\n");
    }
    // libXpm writing the plain name itself declares the same array.
    std::string plain = dir.Path("libxpm/a.b-c_D9.xpm");
    XpmImage xpm;
    memset(&xpm, 0, sizeof xpm);
    ASSERT_EQ(BuildXpmImageFromPixels(image.width, image.height, image.pixels.data(), &xpm), XpmSuccess);
    ASSERT_EQ(XpmWriteFileFromXpmImage(plain.c_str(), &xpm, nullptr), XpmSuccess);
    XpmFreeXpmImage(&xpm);
    EXPECT_EQ(ReadFileBytes(plain), ReadFileBytes(dir.Path("a.b-c_D9.xpm")));
}

double SecondsNow() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + now.tv_nsec * 1e-9;
}

// A host killed while it saves over a file: the target then holds the old
// image or the new one, complete, never a mix or a cut-off file. A file
// rewritten in place (it has a second name) may be cut off at the kill; the
// next save into its folder puts the old image back. Once a later save has
// run, nothing of the killed saves is left. The kill moments are spread
// over the length of a save, from a fixed seed; for the linked file every
// other kill comes just after the rewrite's first write into the target
// (inotify), where a file is cut off. Any moment must do, so the test
// cannot fail by timing.
TEST(SaveReplacePosixTest, KilledSaveLeavesOldOrNewImage) {
    const TestImage old_small = MakeTestImage(320, 240, 3000, 5),
                    new_small = MakeTestImage(320, 240, 3000, 6);
    // Large enough that its rewrite takes longer than a kill takes to come,
    // and different in every row (two images of MakeTestImage share their
    // rows of codes).
    const TestImage old_large = MakeTestImage(1000, 800, 3000, 5),
                    new_large = MakeNoisyImage(1000, 800, 3000, 6);
    const TestImage bystander_image = MakeTestImage(8, 8, 4, 7);
    const int kRounds = 40;
    std::mt19937 rng(20240611);
    const struct {
        const char *name;
        bool linked;  // a second name: rewritten in place
    } cases[] = {{"killed.xpm", false}, {"killed.xpm.gz", false}, {"linked.xpm", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TestImage &old_image = c.linked ? old_large : old_small,
                        &new_image = c.linked ? new_large : new_small;
        TempDir dir;
        std::string path = dir.Path(c.name), bystander = dir.Path("bystander.xpm");
        std::vector<std::string> names = {"bystander.xpm", c.name};
        HostImage old_record = old_image.Record(), new_record = new_image.Record(),
                  bystander_record = bystander_image.Record();
        ASSERT_EQ(WriteXpmImage(path.c_str(), &old_record), XpmSuccess);
        if (c.linked) {
            ASSERT_EQ(link(path.c_str(), dir.Path("second.xpm").c_str()), 0);
            names.push_back("second.xpm");
            std::sort(names.begin(), names.end());
        }
        // How long a child's save over the file takes here, from its fork.
        const double start = SecondsNow();
        ASSERT_EQ(SaveInChild(path, new_image, false), XpmSuccess);
        const double save_seconds = SecondsNow() - start;
        int old_seen = 0, new_seen = 0, repaired = 0;
        for (int round = 0; round < kRounds; round++) {
            ASSERT_EQ(WriteXpmImage(path.c_str(), &old_record), XpmSuccess);
            const bool in_rewrite = c.linked && round % 2 == 1;
            const double delay = in_rewrite
                                     ? std::uniform_real_distribution<double>(0, 200e-6)(rng)
                                     : std::uniform_real_distribution<double>(0, 1.5)(rng) * save_seconds;
            int watch = in_rewrite ? inotify_init1(IN_CLOEXEC | IN_NONBLOCK) : -1;
            if (in_rewrite) {
                ASSERT_GE(inotify_add_watch(watch, path.c_str(), IN_MODIFY), 0);
            }
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) _exit(WriteXpmImage(path.c_str(), &new_record) == XpmSuccess ? 0 : 1);
            if (in_rewrite) {
                // Spun for, not slept on: a wake-up from poll can come after
                // the whole rewrite.
                // The first event is the room the rewrite takes (fallocate),
                // the second its first write.
                alignas(struct inotify_event) char event[sizeof(struct inotify_event) + NAME_MAX + 1];
                const double give_up = SecondsNow() + 10;
                for (int seen = 0; seen < 2 && SecondsNow() < give_up;) {
                    if (read(watch, event, sizeof event) > 0) seen++;
                }
                close(watch);
                for (const double until = SecondsNow() + delay; SecondsNow() < until;) {
                }
            } else {
                usleep((useconds_t)(delay * 1e6));
            }
            kill(pid, SIGKILL);
            int wstatus = 0;
            ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
            bool is_old = ReadsBackAs(path, old_image);
            bool is_new = !is_old && ReadsBackAs(path, new_image);
            if (c.linked && !is_old && !is_new) {
                // Another file's save into the folder finds the killed one.
                ASSERT_EQ(WriteXpmImage(bystander.c_str(), &bystander_record), XpmSuccess);
                is_old = ReadsBackAs(path, old_image);
                repaired += is_old;
            }
            ASSERT_TRUE(is_old || is_new) << "round " << round << ", killed after " << delay << " us";
            old_seen += is_old;
            new_seen += is_new;
            if (WIFEXITED(wstatus)) {
                EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "round " << round << ": the save failed";
                EXPECT_TRUE(is_new) << "round " << round
                                    << ": a save that returned must have replaced the file";
            }
        }
        ASSERT_EQ(WriteXpmImage(bystander.c_str(), &bystander_record), XpmSuccess);
        EXPECT_EQ(DirectoryEntries(dir.path), names) << "nothing left once a later save has run";
        printf("%s: save %.1f ms; %d rounds left the old image (%d of them repaired), %d the new one\n",
               c.name, save_seconds * 1e3, old_seen, repaired, new_seen);
        if (c.linked) {
            EXPECT_GT(repaired, 0) << "no kill cut the file off";
        }
    }
}

}  // namespace
