// SPDX-License-Identifier: MIT
// Compressed saves: libXpm's compressor writes the file after libXpm has
// returned, as a process nobody waits for. WriteXpm returns only once it is
// done and the file decodes to all that libXpm wrote; a compressor that is
// missing, fails or stalls makes the save fail and keeps the old file.
// POSIX only: the faulty compressors are bound over the real ones in a
// private mount namespace.
#include <errno.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "saved_image.h"
#include "test_files.h"

namespace {

bool HaveCompress() {
    return access("/usr/bin/compress", X_OK) == 0;
}

// Icons are the common case: the save returns before the compressor would
// have finished on its own, unless the module waits for it. Each one is
// read back at once, over an existing file and as a new one.
TEST(SaveCompressedPosixTest, SmallFilesReadBackAtOnce) {
    TempDir dir;
    std::vector<std::string> names = {"icon.xpm.gz"};
    if (HaveCompress()) names.push_back("icon.xpm.Z");
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        int wrong = 0;
        for (int round = 0; round < 40; round++) {
            const TestImage image = MakeTestImage(16 + round % 17, 16, 2 + round % 90, round);
            HostImage record = image.Record();
            std::string path = dir.Path(round % 2 ? name : std::to_string(round) + "-" + name);
            if (WriteXpmImage(path.c_str(), &record) != XpmSuccess || !ReadsBackAs(path, image)) wrong++;
        }
        EXPECT_EQ(wrong, 0) << "saves not complete on return";
    }
}

// Hosts set up in ways that break libXpm's compressed output: SIGCHLD
// ignored (its wait for the compressor's parent then fails) or standard
// descriptors closed (the compressor's descriptors are then crossed). Each
// save must read back as saved, or fail and keep the old file.
TEST(SaveCompressedPosixTest, HostsThatBreakTheCompressorGetNoBrokenSave) {
    const TestImage old_image = MakeTestImage(12, 12, 10, 3);
    const TestImage new_image = MakeTestImage(30, 20, 100, 4);
    const struct {
        const char *label;
        int closed_descriptors;  // 0 to this - 1 are closed
        bool ignore_sigchld;
    } hosts[] = {
        {"SIGCHLD ignored", 0, true},
        {"standard input closed", 1, false},
        {"standard descriptors closed", 3, false},
    };
    for (const auto &host : hosts) {
        for (const char *name : {"quirk.xpm.gz", "quirk.xpm.Z"}) {
            SCOPED_TRACE(std::string(host.label) + ", " + name);
            if (name[strlen(name) - 1] == 'Z' && !HaveCompress()) continue;
            TempDir dir;
            std::string path = dir.Path(name);
            HostImage old_record = old_image.Record();
            ASSERT_EQ(WriteXpmImage(path.c_str(), &old_record), XpmSuccess);
            const std::string old_bytes = ReadFileBytes(path);
            fflush(stdout);
            fflush(stderr);
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                if (host.ignore_sigchld) signal(SIGCHLD, SIG_IGN);
                for (int fd = 0; fd < host.closed_descriptors; fd++) close(fd);
                HostImage record = new_image.Record();
                _exit(WriteXpmImage(path.c_str(), &record) + 10);
            }
            int wstatus = 0;
            ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
            ASSERT_TRUE(WIFEXITED(wstatus));
            const int status = WEXITSTATUS(wstatus) - 10;
            if (status == XpmSuccess) {
                EXPECT_TRUE(ReadsBackAs(path, new_image)) << "XpmSuccess for a broken file";
            } else {
                EXPECT_EQ(status, XpmOpenFailed);
                EXPECT_EQ(ReadFileBytes(path), old_bytes);
            }
            EXPECT_EQ(DirectoryEntries(dir.path), std::vector<std::string>{name});
            printf("%s, %s: %s\n", host.label, name, status == XpmSuccess ? "saved" : "refused");
        }
    }
}

// A stand-in compressor, bound over the real one in the child's own mount
// namespace. Each prints what would happen with the real program's output.
struct FakeCompressor {
    const char *label;
    const char *script;  // NULL: no program at all (a file that cannot run)
    bool gzip_name;      // the fake replaces gzip (else compress)
};

const FakeCompressor kFakes[] = {
    {"gzip missing", nullptr, true},
    {"compress missing", nullptr, false},
    {"gzip writes its input unchanged", "#!/bin/sh\nexec cat\n", true},
    {"gzip writes half and exits 1", "#!/bin/sh\n/bin/cat.real-gzip -c | head -c 300\nexit 1\n", true},
    {"gzip fails at once", "#!/bin/sh\nexit 1\n", true},
    {"compress dies after a few bytes", "#!/bin/sh\n/bin/cat.real-compress -c | head -c 40\nkill -9 $$\n",
     false},
    {"gzip stalls after reading", "#!/bin/sh\ncat >/dev/null\necho $$ >\"$STALL_PID\"\nexec sleep 60\n",
     true},
};

const int kCannotMount = 77;

// Binds what over the real program in the calling process's private mount
// namespace, with the real one reachable as /bin/cat.real-NAME for the
// scripts (bound over an unused name it cannot be: a copy is made).
bool BindFake(const std::string &dir, const FakeCompressor &fake) {
    const char *real = fake.gzip_name ? "/bin/gzip" : "/usr/bin/compress";
    char resolved[4096];
    if (!realpath(real, resolved)) return false;
    std::string copy = dir + "/real-" + (fake.gzip_name ? "gzip" : "compress");
    std::string command = std::string("cp ") + resolved + " '" + copy + "'";
    if (system(command.c_str()) != 0) return false;
    std::string fake_path = dir + "/fake";
    if (fake.script) {
        std::string script = fake.script;
        std::string marker = std::string("/bin/cat.real-") + (fake.gzip_name ? "gzip" : "compress");
        size_t at = script.find(marker);
        if (at != std::string::npos) script.replace(at, marker.size(), copy);
        FILE *f = fopen(fake_path.c_str(), "w");
        if (!f || fputs(script.c_str(), f) < 0 || fclose(f) != 0) return false;
        if (chmod(fake_path.c_str(), 0755) != 0) return false;
    } else {
        FILE *f = fopen(fake_path.c_str(), "w");
        if (!f || fclose(f) != 0 || chmod(fake_path.c_str(), 0644) != 0) return false;
    }
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(fake_path.c_str(), resolved, nullptr, MS_BIND, nullptr) == 0;
}

// Each fake: XpmOpenFailed, the old file byte for byte, nothing beside it.
// The stalled one is given up after the module's stall time (a few
// seconds) and then ended here.
TEST(SaveCompressedPosixTest, FailingCompressorKeepsTheOldFile) {
    const TestImage old_image = MakeTestImage(12, 12, 10, 1);
    const TestImage new_image = MakeTestImage(40, 30, 200, 2);
    for (const FakeCompressor &fake : kFakes) {
        SCOPED_TRACE(fake.label);
        if (!fake.gzip_name && !HaveCompress()) continue;
        TempDir dir;
        std::string folder = dir.Path("folder");
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        std::string path = folder + (fake.gzip_name ? "/saved.xpm.gz" : "/saved.xpm.Z");
        HostImage old_record = old_image.Record();
        ASSERT_EQ(WriteXpmImage(path.c_str(), &old_record), XpmSuccess);
        const std::string old_bytes = ReadFileBytes(path);
        std::string stall_pid = dir.Path("stall.pid");
        setenv("STALL_PID", stall_pid.c_str(), 1);
        fflush(stdout);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (!BindFake(dir.path, fake)) _exit(kCannotMount);
            HostImage record = new_image.Record();
            _exit(WriteXpmImage(path.c_str(), &record) + 10);
        }
        int wstatus = 0;
        ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
        std::string stalled = ReadFileBytes(stall_pid);
        if (!stalled.empty()) kill(atoi(stalled.c_str()), SIGKILL);
        ASSERT_TRUE(WIFEXITED(wstatus));
        if (WEXITSTATUS(wstatus) == kCannotMount) {
            GTEST_SKIP() << "cannot bind a fake compressor here (needs root and mount namespaces)";
        }
        EXPECT_EQ(WEXITSTATUS(wstatus) - 10, XpmOpenFailed);
        EXPECT_EQ(ReadFileBytes(path), old_bytes);
        EXPECT_EQ(DirectoryEntries(folder),
                  std::vector<std::string>{fake.gzip_name ? "saved.xpm.gz" : "saved.xpm.Z"});
    }
    unsetenv("STALL_PID");
}

}  // namespace
