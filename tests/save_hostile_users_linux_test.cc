// SPDX-License-Identifier: MIT
// Saves into folders that another local user may write, tried as that user
// would attack them. Two users made for the test, vic who saves and att who
// attacks, share a group and a 2775 folder; a 1777 folder stands for /tmp.
// Whatever att does, vic's save changes nothing but its target and its own
// files, never lets att read the new image, and is never stopped for good.
// The kernel's fs.protected_symlinks and fs.protected_regular may be off:
// the module keeps their rules itself. Needs root to make the users.
#include "gtest_xpm.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "saved_image.h"
#include "test_files.h"

namespace {

const uid_t kVic = 61001, kAtt = 61002;
const gid_t kShared = 61000;
// A child's exit code when it could not become its user.
const int kNotRun = 100;

// Runs body as user (its own group, and the shared one) in a child; the
// child's exit code, or -1.
int AsUser(uid_t user, const std::function<int()> &body) {
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        const gid_t groups[] = {kShared};
        if (setgroups(1, groups) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(kNotRun);
        umask(022);
        _exit(body());
    }
    int wstatus = 0;
    if (pid < 0 || waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus)) return -1;
    return WEXITSTATUS(wstatus);
}

// vic's save of image to path: its status.
int VicSaves(const std::string &path, const TestImage &image) {
    const int code = AsUser(kVic, [&] {
        HostImage record = image.Record();
        return WriteXpmImage(path.c_str(), &record) + 10;
    });
    return code < 0 || code == kNotRun ? kNotRun : code - 10;
}

bool AttCanRead(const std::string &path) {
    return AsUser(kAtt, [&] {
               int fd = open(path.c_str(), O_RDONLY);
               if (fd >= 0) close(fd);
               return fd >= 0 ? 0 : 1;
           }) == 0;
}

// A file written and owned by user, with mode.
void Plant(const std::string &path, const std::string &bytes, uid_t user, mode_t mode) {
    WriteFileBytes(path, bytes);
    ASSERT_EQ(chown(path.c_str(), user, user), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

void MakeFolder(const std::string &path, uid_t user, gid_t group, mode_t mode) {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    ASSERT_EQ(chown(path.c_str(), user, group), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// An attacker that waits, as att, for an entry of folder whose name starts
// with prefix to be opened or made (inotify), then acts once. Start() returns
// when it is watching; Finish() when it has acted or given up.
struct Watcher {
    pid_t pid = -1;
    int ready[2] = {-1, -1};
    bool Start(const std::string &folder, const std::string &prefix, uint32_t events,
               const std::function<void(const std::string &)> &act) {
        if (pipe(ready) != 0) return false;
        fflush(stdout);
        pid = fork();
        if (pid == 0) {
            const gid_t groups[] = {kShared};
            if (setgroups(1, groups) != 0 || setgid(kAtt) != 0 || setuid(kAtt) != 0) _exit(kNotRun);
            int fd = inotify_init1(0);
            if (fd < 0 || inotify_add_watch(fd, folder.c_str(), events) < 0) _exit(kNotRun);
            if (write(ready[1], "y", 1) != 1) _exit(kNotRun);
            alignas(struct inotify_event) char buffer[4096];
            struct pollfd p = {fd, POLLIN, 0};
            while (poll(&p, 1, 5000) == 1) {
                ssize_t n = read(fd, buffer, sizeof buffer);
                for (ssize_t at = 0; at < n;) {
                    const struct inotify_event *e = (const struct inotify_event *)(buffer + at);
                    at += (ssize_t)(sizeof *e + e->len);
                    if (e->len > 0 && strncmp(e->name, prefix.c_str(), prefix.size()) == 0) {
                        act(e->name);
                        _exit(0);
                    }
                }
            }
            _exit(1);  // never saw it
        }
        char c = 0;
        return pid > 0 && read(ready[0], &c, 1) == 1 && c == 'y';
    }
    void Finish() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int fd : ready) {
            if (fd >= 0) close(fd);
        }
    }
};

class HostileUserTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to make the two users of the test";
        ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
        shared = dir.Path("shared");
        sticky = dir.Path("tmp");
        vic_home = dir.Path("vic");
        att_home = dir.Path("att");
        MakeFolder(shared, 0, kShared, 02775);
        MakeFolder(sticky, 0, 0, 01777);
        MakeFolder(vic_home, kVic, kVic, 0755);
        MakeFolder(att_home, kAtt, kAtt, 0755);
        notes = vic_home + "/notes.txt";
        Plant(notes, notes_text, kVic, 0600);
        if (VicSaves(vic_home + "/probe.xpm", image) == kNotRun)
            GTEST_SKIP() << "cannot become another user here";
        unlink((vic_home + "/probe.xpm").c_str());
    }
    std::string Staging() const { return ".xpm-" + std::to_string(kVic); }
    TempDir dir;
    std::string shared, sticky, vic_home, att_home, notes;
    const std::string notes_text = "vic's notes\n";
    const TestImage image = MakeTestImage(40, 30, 50, 1);
};

// att renames a private folder of vic's, in the shared folder, to the name
// of vic's staging folder. A save never takes a folder it finds by name
// where another user could have put it: nothing in it is removed, and the
// save succeeds.
TEST_F(HostileUserTest, RenamedPrivateFolderIsNotTakenForTheStagingFolder) {
    const std::string private_folder = shared + "/private";
    MakeFolder(private_folder, kVic, kVic, 0700);
    MakeFolder(private_folder + "/abcdefghijkl", kVic, kVic, 0700);
    Plant(private_folder + "/letter.txt", "dear vic", kVic, 0600);
    Plant(private_folder + "/abcdefghijkl/photo.xpm", "a photo", kVic, 0600);
    ASSERT_EQ(
        AsUser(kAtt, [&] { return rename(private_folder.c_str(), (shared + "/" + Staging()).c_str()); }), 0);
    ASSERT_EQ(VicSaves(shared + "/new.xpm", image), XpmSuccess);
    EXPECT_TRUE(ReadsBackAs(shared + "/new.xpm", image));
    const std::string moved = shared + "/" + Staging();
    EXPECT_EQ(DirectoryEntries(moved), (std::vector<std::string>{"abcdefghijkl", "letter.txt"}));
    EXPECT_EQ(ReadFileBytes(moved + "/letter.txt"), "dear vic");
    EXPECT_EQ(ReadFileBytes(moved + "/abcdefghijkl/photo.xpm"), "a photo");
    EXPECT_EQ(DirectoryEntries(shared), (std::vector<std::string>{Staging(), "new.xpm"})) << "nothing left";
}

// att prepares a folder that looks like a killed save's, with a record of
// a rewrite naming vic's notes (by their real device and inode), a file
// the notes are a prefix of and "old bytes" of its choosing, and swaps it
// for vic's staging folder the moment vic's save opens that (inotify,
// renameat2 RENAME_EXCHANGE). Nothing a save reads from a folder another
// user could have put there is ever written into a file.
TEST_F(HostileUserTest, ForgedDeadSaveWritesNothingIntoTheUsersFiles) {
    const std::string private_folder = shared + "/private", forged = shared + "/forged";
    MakeFolder(private_folder, kVic, kVic, 0700);
    MakeFolder(forged, kAtt, kAtt, 0755);
    struct stat st;
    ASSERT_EQ(stat(notes.c_str(), &st), 0);
    // Many folders of each, so that a save that clears them one by one is
    // still at it when the swap comes.
    for (int i = 0; i < 60; i++) {
        char name[16];
        snprintf(name, sizeof name, "deadfolder%02d", i);
        MakeFolder(private_folder + "/" + name, kVic, kVic, 0700);
        const std::string dead = forged + "/" + name;
        MakeFolder(dead, kAtt, kAtt, 0755);
        Plant(dead + "/#target",
              "xpmplugin rewrite 1\n" + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) +
                  "\nnew.xpm\n" + notes,
              kAtt, 0644);
        Plant(dead + "/new.xpm", notes_text + "and more", kAtt, 0644);
        Plant(dead + "/#old", "echo att was here\n", kAtt, 0644);
    }
    const std::string staging = shared + "/" + Staging();
    ASSERT_EQ(AsUser(kAtt, [&] { return rename(private_folder.c_str(), staging.c_str()); }), 0);
    Watcher watcher;
    ASSERT_TRUE(watcher.Start(shared, Staging(), IN_OPEN | IN_ONLYDIR, [&](const std::string &name) {
        if (name == Staging()) {
            (void)syscall(SYS_renameat2, AT_FDCWD, staging.c_str(), AT_FDCWD, forged.c_str(),
                          2 /* RENAME_EXCHANGE */);
        }
    }));
    (void)VicSaves(shared + "/new.xpm", image);
    watcher.Finish();
    EXPECT_EQ(ReadFileBytes(notes), notes_text);
    EXPECT_EQ(VicSaves(shared + "/new.xpm", image), XpmSuccess);
}

// Symbolic links and squatted names in a sticky world-writable folder, as
// the kernel's protected_symlinks and protected_regular rules decide them
// (at the levels Debian sets): a link is followed only when it is vic's or
// the folder owner's, and a file of another user's there, or in a sticky
// folder its group may write, is never written. Refused saves return
// XpmOpenFailed and touch nothing.
TEST_F(HostileUserTest, LinksAndSquattedNamesInAStickyFolder) {
    const std::string att_file = att_home + "/open.xpm";
    Plant(att_file, "att's", kAtt, 0666);
    const std::string vic_file = vic_home + "/mine.xpm";
    Plant(vic_file, "vic's", kVic, 0644);
    const std::string group_sticky = dir.Path("team");
    MakeFolder(group_sticky, 0, kShared, 03775);
    enum Kind { kLink, kFile, kLinkedFolder };
    const struct {
        const char *label;
        Kind kind;
        std::string to;  // what the link leads to
        uid_t owner;
        bool saved;
        bool in_group_folder;  // in the sticky folder of the group, not in "/tmp"
    } cases[] = {
        {"att's link to vic's notes", kLink, notes, kAtt, false, false},
        {"att's link to a world-writable file of att's", kLink, att_file, kAtt, false, false},
        {"att's link to a folder of vic's, on the way", kLinkedFolder, vic_home, kAtt, false, false},
        {"a file of att's squatting the name", kFile, "", kAtt, false, false},
        {"a file of att's in the group's sticky folder", kFile, "", kAtt, false, true},
        {"att's link in the group's sticky folder", kLink, vic_file, kAtt, true, true},
        {"vic's own link", kLink, vic_file, kVic, true, false},
        {"the folder owner's link", kLink, vic_file, 0, true, false},
        {"a file of the folder owner's, writable by all", kFile, "", 0, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string folder = c.in_group_folder ? group_sticky : sticky;
        const std::string name = folder + "/new.xpm";
        std::string path = name;
        if (c.kind == kFile) {
            Plant(name, "squatted", c.owner, 0666);
        } else {
            ASSERT_EQ(symlink(c.to.c_str(), name.c_str()), 0);
            ASSERT_EQ(lchown(name.c_str(), c.owner, c.owner), 0);
            if (c.kind == kLinkedFolder) path = name + "/notes.txt";
        }
        const std::string checked = c.kind == kFile ? name : c.kind == kLinkedFolder ? notes : c.to;
        const std::string before = ReadFileBytes(checked), notes_before = ReadFileBytes(notes);
        const int status = VicSaves(path, image);
        if (c.saved) {
            EXPECT_EQ(status, XpmSuccess);
            EXPECT_TRUE(ReadsBackAs(path, image));
            if (c.kind == kLink) Plant(vic_file, "vic's", kVic, 0644);
        } else {
            EXPECT_EQ(status, XpmOpenFailed);
            EXPECT_EQ(ReadFileBytes(checked), before);
        }
        EXPECT_EQ(ReadFileBytes(notes), notes_before);
        ASSERT_EQ(unlink(name.c_str()), 0);
        EXPECT_EQ(DirectoryEntries(folder), std::vector<std::string>{}) << "nothing left";
    }
}

// A FIFO of att's squatting the name in the sticky folder, with att reading
// it: vic's save refuses it and att reads nothing.
TEST_F(HostileUserTest, SquattedFifoGetsNothing) {
    const std::string fifo = sticky + "/new.xpm";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    ASSERT_EQ(chown(fifo.c_str(), kAtt, kAtt), 0);
    ASSERT_EQ(chmod(fifo.c_str(), 0666), 0);
    int got[2];
    ASSERT_EQ(pipe(got), 0);
    fflush(stdout);
    pid_t reader = fork();
    if (reader == 0) {
        // Open without waiting for a writer, then wait a second for data.
        if (setgid(kAtt) != 0 || setuid(kAtt) != 0) _exit(kNotRun);
        int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0 || write(got[1], "r", 1) != 1) _exit(1);
        struct pollfd p = {fd, POLLIN, 0};
        char byte = 0;
        const char seen = poll(&p, 1, 1000) == 1 && read(fd, &byte, 1) == 1 ? 'y' : 'n';
        if (write(got[1], &seen, 1) != 1) _exit(1);
        _exit(0);
    }
    char seen = 0;
    ASSERT_EQ(read(got[0], &seen, 1), 1);
    ASSERT_EQ(seen, 'r');
    const int status = VicSaves(fifo, image);
    ASSERT_EQ(read(got[0], &seen, 1), 1);
    waitpid(reader, nullptr, 0);
    close(got[0]);
    close(got[1]);
    EXPECT_EQ(status, XpmOpenFailed);
    EXPECT_EQ(seen, 'n') << "att read what vic saved";
}

// While vic saves over its 0640 file (of vic's own group) in the shared
// folder, att renames a file of its own with an ACL that lets att read over
// the target (as soon as vic's save makes its folder). The new file takes
// vic's old file's access, read from the file vic's save examined: att
// cannot read it.
TEST_F(HostileUserTest, FileRenamedOverTheTargetLendsTheNewFileNothing) {
    const std::string target = shared + "/photo.xpm", bait = shared + "/bait.xpm";
    const TestImage large = MakeTestImage(600, 600, 3000, 2);
    ASSERT_EQ(VicSaves(target, image), XpmSuccess);
    ASSERT_EQ(chown(target.c_str(), kVic, kVic), 0);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_FALSE(AttCanRead(target));
    Plant(bait, "bait", kAtt, 0640);
    // user::rw- user:att:r-- group::r-- mask::r-- other::---
    std::string acl = std::string("\x02\x00\x00\x00", 4);
    const struct {
        uint16_t tag, perm;
        uint32_t id;
    } entries[] = {{1, 6, 0xffffffffu},
                   {2, 4, kAtt},
                   {4, 4, 0xffffffffu},
                   {0x10, 4, 0xffffffffu},
                   {0x20, 0, 0xffffffffu}};
    for (const auto &e : entries) acl.append((const char *)&e, sizeof e);
    if (setxattr(bait.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
        GTEST_SKIP() << "no POSIX ACLs here (" << strerror(errno) << ")";
    }
    Watcher watcher;
    ASSERT_TRUE(watcher.Start(shared, Staging(), IN_CREATE,
                              [&](const std::string &) { (void)rename(bait.c_str(), target.c_str()); }));
    const int status = VicSaves(target, large);
    watcher.Finish();
    EXPECT_EQ(status, XpmSuccess);
    EXPECT_TRUE(ReadsBackAs(target, large));
    EXPECT_FALSE(AttCanRead(target)) << "att reads vic's new image";
}

// Names att plants where vic's saves look for their staging folders, as a
// folder, a link, a FIFO and a file: in the sticky folder beside the
// target, and in /var/tmp, where a file whose folder takes no new entry
// keeps its copy. Every save still succeeds, and att's names stay as they
// were.
TEST_F(HostileUserTest, PlantedNamesNeverStopASave) {
    const std::string fallback = "/var/tmp/" + Staging();
    struct stat st;
    if (lstat(fallback.c_str(), &st) == 0) GTEST_SKIP() << fallback << " exists already";
    const std::string locked = dir.Path("locked");
    MakeFolder(locked, kVic, kVic, 0755);
    const std::string in_locked = locked + "/kept.xpm";
    ASSERT_EQ(VicSaves(in_locked, image), XpmSuccess);
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
    const TestImage other = MakeTestImage(30, 20, 10, 3);
    enum Kind { kFolder, kLink, kFifo, kFile };
    for (Kind kind : {kFolder, kLink, kFifo, kFile}) {
        SCOPED_TRACE(kind);
        for (const std::string &planted : {sticky + "/" + Staging(), fallback}) {
            switch (kind) {
                case kFolder:
                    MakeFolder(planted, kAtt, kAtt, 0777);
                    break;
                case kLink:
                    ASSERT_EQ(symlink(att_home.c_str(), planted.c_str()), 0);
                    ASSERT_EQ(lchown(planted.c_str(), kAtt, kAtt), 0);
                    break;
                case kFifo:
                    ASSERT_EQ(mkfifo(planted.c_str(), 0666), 0);
                    ASSERT_EQ(chown(planted.c_str(), kAtt, kAtt), 0);
                    break;
                case kFile:
                    Plant(planted, "", kAtt, 0666);
                    break;
            }
        }
        const std::string fresh = sticky + "/fresh.xpm", existing = sticky + "/existing.xpm";
        EXPECT_EQ(VicSaves(fresh, image), XpmSuccess);
        EXPECT_EQ(VicSaves(existing, image), XpmSuccess);
        EXPECT_EQ(VicSaves(existing, other), XpmSuccess);
        EXPECT_TRUE(ReadsBackAs(existing, other));
        EXPECT_EQ(VicSaves(in_locked, kind % 2 ? other : image), XpmSuccess);
        EXPECT_TRUE(ReadsBackAs(in_locked, kind % 2 ? other : image));
        for (const std::string &planted : {sticky + "/" + Staging(), fallback}) {
            struct stat now;
            ASSERT_EQ(lstat(planted.c_str(), &now), 0) << planted;
            EXPECT_EQ(now.st_uid, kAtt);
            if (kind == kFolder) {
                EXPECT_EQ(DirectoryEntries(planted), std::vector<std::string>{});
                ASSERT_EQ(rmdir(planted.c_str()), 0);
            } else {
                ASSERT_EQ(unlink(planted.c_str()), 0);
            }
        }
        unlink(fresh.c_str());
        unlink(existing.c_str());
        EXPECT_EQ(DirectoryEntries(sticky), std::vector<std::string>{});
    }
    chmod(locked.c_str(), 0755);
    // The copies kept beside /var/tmp's planted names went with their saves.
    std::vector<std::string> left;
    for (const std::string &name : DirectoryEntries("/var/tmp")) {
        if (name.compare(0, Staging().size(), Staging()) == 0) left.push_back(name);
    }
    EXPECT_EQ(left, std::vector<std::string>{});
}

// vic's saves into the shared folder, over its file and over a second name
// of it (rewritten in place), killed at moments spread over a save or in
// the rewrite itself. The
// target is always the old image or the new one; a file cut off in place
// keeps its old bytes in the killed save's folder, the only thing a killed
// save leaves there: a folder of vic's alone, which no later save touches,
// since another user could have put a folder there under that name.
TEST_F(HostileUserTest, KilledSavesInASharedFolderLeaveOnlyTheirOwnFolders) {
    const TestImage old_image = MakeTestImage(300, 200, 2000, 4),
                    new_image = MakeNoisyImage(300, 200, 2000, 5);
    const std::string path = shared + "/killed.xpm", second = shared + "/second-name.xpm";
    std::mt19937 rng(271828);
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "rewritten in place" : "renamed");
        ASSERT_EQ(VicSaves(path, old_image), XpmSuccess);
        if (linked) {
            ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
        }
        const std::string old_bytes = ReadFileBytes(path);
        struct timespec start, end;
        clock_gettime(CLOCK_MONOTONIC, &start);
        ASSERT_EQ(VicSaves(path, new_image), XpmSuccess);
        clock_gettime(CLOCK_MONOTONIC, &end);
        const double save = (end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) * 1e-9;
        int cut = 0;
        for (int round = 0; round < 20; round++) {
            ASSERT_EQ(VicSaves(path, old_image), XpmSuccess);
            // Every other kill in place comes just after the rewrite's first
            // write into the target, watched for by spinning on inotify.
            const bool in_rewrite = linked && round % 2 == 1;
            int watch = in_rewrite ? inotify_init1(IN_CLOEXEC | IN_NONBLOCK) : -1;
            if (in_rewrite) {
                ASSERT_GE(inotify_add_watch(watch, path.c_str(), IN_MODIFY), 0);
            }
            pid_t pid = fork();
            if (pid == 0) {
                const gid_t groups[] = {kShared};
                if (setgroups(1, groups) != 0 || setgid(kVic) != 0 || setuid(kVic) != 0) _exit(kNotRun);
                HostImage record = new_image.Record();
                _exit(WriteXpmImage(path.c_str(), &record) == XpmSuccess ? 0 : 1);
            }
            if (in_rewrite) {
                // The first event is the room the rewrite takes (fallocate),
                // the second its first write.
                alignas(struct inotify_event) char event[sizeof(struct inotify_event) + NAME_MAX + 1];
                const time_t give_up = time(nullptr) + 10;
                for (int seen = 0; seen < 2 && time(nullptr) < give_up;) {
                    if (read(watch, event, sizeof event) > 0) seen++;
                }
                close(watch);
            } else {
                usleep((useconds_t)(std::uniform_real_distribution<double>(0, 1.2)(rng) * save * 1e6));
            }
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            const bool whole = ReadsBackAs(path, old_image) || ReadsBackAs(path, new_image);
            if (!whole) {
                // Cut off in place: its copy is in the killed save's folder.
                ASSERT_TRUE(linked) << "round " << round << ": a rename left a cut-off file";
                bool kept = false;
                for (const std::string &name : DirectoryEntries(shared)) {
                    kept = kept || (name.compare(0, Staging().size() + 1, Staging() + "-") == 0 &&
                                    ReadFileBytes(shared + "/" + name + "/#old") == old_bytes);
                }
                EXPECT_TRUE(kept) << "round " << round << ": the old bytes are nowhere";
                cut++;
            }
        }
        for (const std::string &name : DirectoryEntries(shared)) {
            if (name == "killed.xpm" || name == "second-name.xpm") continue;
            struct stat st;
            ASSERT_EQ(lstat((shared + "/" + name).c_str(), &st), 0);
            EXPECT_EQ(name.compare(0, Staging().size() + 1, Staging() + "-"), 0) << name;
            EXPECT_TRUE(S_ISDIR(st.st_mode) && st.st_uid == kVic && (st.st_mode & 077) == 0) << name;
            ASSERT_EQ(system(("rm -rf '" + shared + "/" + name + "'").c_str()), 0);
        }
        unlink(second.c_str());
        printf("%s: %d of 20 kills cut the file off\n", linked ? "in place" : "renamed", cut);
        if (linked) {
            EXPECT_GT(cut, 0) << "no kill cut the file off";
        }
    }
}

// In a folder others may write the save's folder is made directly, and a
// umask that takes the owner's bits would make it one whose mode the save
// would have to set, which it never does for a folder there: the save goes
// on elsewhere, in /var/tmp, also where att has planted vic's staging
// folder's name (the folder made directly in that sticky folder is vic's
// for sure). Every save succeeds, a new file with the mode libXpm gives
// it, and leaves nothing.
TEST_F(HostileUserTest, AnyUmaskSavesInASharedFolder) {
    const std::string fallback = "/var/tmp/" + Staging();
    struct stat st;
    if (lstat(fallback.c_str(), &st) == 0) GTEST_SKIP() << fallback << " exists already";
    for (const bool planted : {false, true}) {
        if (planted) Plant(fallback, "", kAtt, 0666);
        for (mode_t mask : {0277, 0477, 0777, 0002}) {
            char trace[64];
            snprintf(trace, sizeof trace, "umask %03o%s", (unsigned)mask,
                     planted ? ", /var/tmp name planted" : "");
            SCOPED_TRACE(trace);
            const std::string path = shared + "/masked.xpm.gz";
            const int code = AsUser(kVic, [&] {
                umask(mask);
                HostImage record = image.Record();
                if (WriteXpmImage(path.c_str(), &record) != XpmSuccess) return 1;
                struct stat made;
                if (stat(path.c_str(), &made) != 0 || (made.st_mode & 0777) != (0644 & ~mask)) return 2;
                // A umask may leave its owner no write bit, which refuses a save.
                if (chmod(path.c_str(), 0600) != 0) return 3;
                return WriteXpmImage(path.c_str(), &record) == XpmSuccess ? 0 : 4;
            });
            EXPECT_EQ(code, 0);
            EXPECT_TRUE(ReadsBackAs(path, image));
            EXPECT_EQ(DirectoryEntries(shared), std::vector<std::string>{"masked.xpm.gz"});
            unlink(path.c_str());
        }
    }
    ASSERT_EQ(unlink(fallback.c_str()), 0);
}

}  // namespace
