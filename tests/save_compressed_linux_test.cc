// SPDX-License-Identifier: MIT
// Compressed saves and reads inside the module: no gzip or compress process
// is started, so hosts that broke libXpm's compressor pipes (SIGCHLD
// ignored, standard descriptors closed, children started meanwhile) save
// and read every time, and replacing gzip and compress by programs that
// fail changes nothing. POSIX only: the stand-ins are bound over the real
// programs in a private mount namespace.
#include <errno.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "saved_image.h"
#include "test_files.h"

namespace {

// Icons are the common case: each is complete when the save returns and
// reads back at once, over an existing file and as a new one.
TEST(SaveCompressedPosixTest, SmallFilesReadBackAtOnce) {
    TempDir dir;
    for (const std::string name : {"icon.xpm.gz", "icon.xpm.Z"}) {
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

// Hosts set up in ways that broke libXpm's compressed output and input:
// SIGCHLD ignored (its wait for the compressor's parent failed), standard
// descriptors closed (the compressor's descriptors crossed), and a thread
// starting children during the save (they inherited libXpm's pipe, and the
// compressor waited for them). Each save succeeds, over an old file and at
// once, and reads back in the same host.
TEST(SaveCompressedPosixTest, HostsThatBrokeLibXpmsCompressorSaveAndReadEveryTime) {
    const TestImage old_image = MakeTestImage(12, 12, 10, 3);
    const TestImage new_image = MakeNoisyImage(300, 200, 1000, 4);
    const struct {
        const char *label;
        int closed_descriptors;  // 0 to this - 1 are closed
        bool ignore_sigchld;
        bool spawn_children;
    } hosts[] = {
        {"SIGCHLD ignored", 0, true, false},
        {"standard input closed", 1, false, false},
        {"standard descriptors closed", 3, false, false},
        {"children started meanwhile", 0, false, true},
    };
    for (const auto &host : hosts) {
        for (const char *name : {"quirk.xpm.gz", "quirk.xpm.Z"}) {
            SCOPED_TRACE(std::string(host.label) + ", " + name);
            TempDir dir;
            std::string path = dir.Path(name);
            HostImage old_record = old_image.Record();
            ASSERT_EQ(WriteXpmImage(path.c_str(), &old_record), XpmSuccess);
            fflush(stdout);
            fflush(stderr);
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                if (host.ignore_sigchld) signal(SIGCHLD, SIG_IGN);
                for (int fd = 0; fd < host.closed_descriptors; fd++) close(fd);
                std::atomic<bool> stop(false);
                std::thread spawner;
                if (host.spawn_children) {
                    // Children that live 3 s and inherit every descriptor
                    // not marked close-on-exec.
                    spawner = std::thread([&stop] {
                        while (!stop) {
                            pid_t child;
                            char arg0[] = "sleep", arg1[] = "3";
                            char *argv[] = {arg0, arg1, nullptr};
                            if (posix_spawn(&child, "/bin/sleep", nullptr, nullptr, argv, environ) != 0)
                                return;
                            usleep(20000);
                        }
                    });
                }
                int result = 0;
                for (int round = 0; round < 5 && result == 0; round++) {
                    struct timespec start, end;
                    clock_gettime(CLOCK_MONOTONIC, &start);
                    HostImage record = new_image.Record();
                    int status = WriteXpmImage(path.c_str(), &record);
                    clock_gettime(CLOCK_MONOTONIC, &end);
                    if (status != XpmSuccess)
                        result = 20 + status;
                    else if (!ReadsBackAs(path, new_image))
                        result = 30;
                    else if (end.tv_sec - start.tv_sec >= 2)
                        result = 40;  // waited for a child
                }
                stop = true;
                if (spawner.joinable()) spawner.join();
                _exit(result);
            }
            int wstatus = 0;
            ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
            ASSERT_TRUE(WIFEXITED(wstatus));
            EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "20 + status: a save failed; 30: read back wrong; 40: slow";
            EXPECT_EQ(DirectoryEntries(dir.path), std::vector<std::string>{name});
        }
    }
}

// A stand-in, bound over the real gzip or compress in the child's own mount
// namespace: it leaves a mark and fails.
struct FakeCompressor {
    const char *label;
    const char *program;
    bool runnable;  // false: a file that cannot run at all
};

const FakeCompressor kFakes[] = {
    {"gzip missing", "/bin/gzip", false},
    {"compress missing", "/usr/bin/compress", false},
    {"uncompress missing", "/bin/uncompress", false},
    {"gzip fails", "/bin/gzip", true},
    {"compress fails", "/usr/bin/compress", true},
    {"uncompress fails", "/bin/uncompress", true},
};

const int kCannotMount = 77;

bool BindFake(const std::string &dir, const FakeCompressor &fake) {
    char resolved[4096];
    if (!realpath(fake.program, resolved)) return false;
    std::string fake_path = dir + "/fake";
    FILE *f = fopen(fake_path.c_str(), "w");
    if (!f) return false;
    if (fake.runnable && fprintf(f, "#!/bin/sh\ntouch '%s/ran'\nexit 1\n", dir.c_str()) < 0) return false;
    if (fclose(f) != 0 || chmod(fake_path.c_str(), fake.runnable ? 0755 : 0644) != 0) return false;
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(fake_path.c_str(), resolved, nullptr, MS_BIND, nullptr) == 0;
}

// With each program gone or failing, compressed saves and reads go on as
// before: nothing depends on them.
TEST(SaveCompressedPosixTest, GzipAndCompressAreNeverRun) {
    const TestImage old_image = MakeTestImage(12, 12, 10, 1);
    const TestImage new_image = MakeTestImage(40, 30, 200, 2);
    for (const FakeCompressor &fake : kFakes) {
        SCOPED_TRACE(fake.label);
        if (access(fake.program, X_OK) != 0) continue;
        TempDir dir;
        std::string folder = dir.Path("folder");
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        fflush(stdout);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (!BindFake(dir.path, fake)) _exit(kCannotMount);
            for (const char *name : {"/saved.xpm.gz", "/saved.xpm.Z"}) {
                std::string path = folder + name;
                HostImage old_record = old_image.Record();
                HostImage record = new_image.Record();
                if (WriteXpmImage(path.c_str(), &old_record) != XpmSuccess) _exit(1);
                if (WriteXpmImage(path.c_str(), &record) != XpmSuccess) _exit(2);
                if (!ReadsBackAs(path, new_image)) _exit(3);
            }
            _exit(0);
        }
        int wstatus = 0;
        ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
        ASSERT_TRUE(WIFEXITED(wstatus));
        if (WEXITSTATUS(wstatus) == kCannotMount) {
            GTEST_SKIP() << "cannot bind a stand-in here (needs root and mount namespaces)";
        }
        EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "1, 2: a save failed; 3: read back wrong";
        EXPECT_FALSE(FileExists(dir.Path("ran"))) << "the stand-in was run";
        EXPECT_EQ(DirectoryEntries(folder), (std::vector<std::string>{"saved.xpm.Z", "saved.xpm.gz"}));
    }
}

}  // namespace
