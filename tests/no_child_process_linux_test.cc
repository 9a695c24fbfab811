// SPDX-License-Identifier: MIT
// Nothing inside ReadXpm or WriteXpm starts a process: each call runs in a
// child under a seccomp filter that kills the process at the first fork,
// vfork, clone, clone3, execve or execveat. Two controls show the filter
// catches a fork of the child's own and libXpm's own decompressor.
#include "gtest_xpm.h"

#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "plugin/plugin.h"
#include "saved_image.h"
#include "test_files.h"

namespace {

#if defined(__x86_64__)
const uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
const uint32_t kArch = AUDIT_ARCH_I386;
#elif defined(__aarch64__)
const uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
const uint32_t kArch = 0;
#endif

// Kills the process at any system call that makes a process or runs a
// program, and at any call of another architecture's numbering.
bool ForbidNewProcesses() {
    std::vector<long> banned = {__NR_clone, __NR_execve};
#ifdef __NR_clone3
    banned.push_back(__NR_clone3);
#endif
#ifdef __NR_fork
    banned.push_back(__NR_fork);
#endif
#ifdef __NR_vfork
    banned.push_back(__NR_vfork);
#endif
#ifdef __NR_execveat
    banned.push_back(__NR_execveat);
#endif
    std::vector<sock_filter> program;
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)));
    for (size_t i = 0; i < banned.size(); i++) {
        // Jumps to the kill at the end when it matches.
        const unsigned char to_kill = (unsigned char)(banned.size() - i);
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (uint32_t)banned[i], to_kill, 0));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    sock_fprog fprog = {(unsigned short)program.size(), program.data()};
    return kArch != 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) == 0;
}

const int kNoFilter = 77;

// Runs body in a child under the filter; its exit code, or 1000 + the
// signal that ended it.
int UnderFilter(const std::function<int()> &body) {
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (!ForbidNewProcesses()) _exit(kNoFilter);
        _exit(body());
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(wstatus)) return 1000 + WTERMSIG(wstatus);
    return WEXITSTATUS(wstatus);
}

class NoChildProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (UnderFilter([] { return 0; }) == kNoFilter) GTEST_SKIP() << "no seccomp filter here";
    }
    TempDir dir;
};

TEST_F(NoChildProcessTest, FilterCatchesAFork) {
    EXPECT_EQ(UnderFilter([] { return fork() >= 0 ? 0 : 2; }), 1000 + SIGSYS);
}

// libXpm on its own starts gzip for a ".gz" name: under the filter that is
// the end of the process.
TEST_F(NoChildProcessTest, FilterCatchesLibXpmsDecompressor) {
    const TestImage image = MakeTestImage(8, 8, 4, 1);
    HostImage record = image.Record();
    const std::string path = dir.Path("icon.xpm.gz");
    ASSERT_EQ(WriteXpmImage(path.c_str(), &record), XpmSuccess);
    EXPECT_EQ(UnderFilter([&] {
                  XpmImage xpm;
                  return XpmReadFileToXpmImage(path.c_str(), &xpm, nullptr) == XpmSuccess ? 0 : 3;
              }),
              1000 + SIGSYS);
}

// Every compressed path of both calls: saves by rename and in place (a
// file with a second hard link), over an old file and as a new one; header
// query and full read; the name.Z fallback; data that is not compressed.
TEST_F(NoChildProcessTest, CompressedReadsAndSavesStartNothing) {
    const TestImage image = MakeNoisyImage(120, 80, 300, 5);
    const TestImage old_image = MakeTestImage(8, 8, 4, 6);
    for (const char *name : {"icon.xpm.gz", "icon.xpm.Z"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.Path(name);
        const std::string linked = dir.Path(std::string("linked-") + name);
        HostImage old_record = old_image.Record();
        ASSERT_EQ(WriteXpmImage(linked.c_str(), &old_record), XpmSuccess);
        ASSERT_EQ(link(linked.c_str(), (linked + ".second").c_str()), 0);
        WriteFileBytes(dir.Path(std::string("text-") + name), "plain text, not compressed\n");
        const int code = UnderFilter([&] {
            HostImage record = image.Record();
            if (WriteXpmImage(path.c_str(), &record) != XpmSuccess) return 10;    // new file
            if (WriteXpmImage(path.c_str(), &record) != XpmSuccess) return 11;    // over it, by rename
            if (WriteXpmImage(linked.c_str(), &record) != XpmSuccess) return 12;  // in place
            if (!ReadsBackAs(path, image) || !ReadsBackAs(linked, image)) return 13;
            if (!ReadsBackAs(path.substr(0, path.rfind('.')), image)) return 14;  // name.Z / name.gz
            HostImage text = {0, 0, 0, nullptr};
            if (ReadXpmImage(dir.Path(std::string("text-") + name).c_str(), &text) != XpmFileInvalid)
                return 15;
            return 0;
        });
        EXPECT_EQ(code, 0) << "10-12: a save failed, 13-15: a read; " << 1000 + SIGSYS
                           << ": a process was started";
        unlink(path.c_str());
    }
}

}  // namespace
