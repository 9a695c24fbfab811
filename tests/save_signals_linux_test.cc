// SPDX-License-Identifier: MIT
// Signals around a save. The write's own SIGPIPE and SIGXFSZ never reach
// the host, and the save then fails; a signal someone else sends during the
// save reaches the host's handler as if the module were not there; the
// host's signal dispositions and mask are the same after every call; a
// timer signal interrupting libXpm's writes never passes a short file off
// as saved. POSIX only: each case runs in a child process that plays the
// host.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "saved_image.h"
#include "test_files.h"

namespace {

// Runs body in a child process; its exit code (0 for all well), or -1
// when the child was killed, with the signal in *signal_number.
template <typename Body>
int InChild(Body body, int *signal_number = nullptr) {
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int wstatus = 0;
    if (pid < 0 || waitpid(pid, &wstatus, 0) != pid) return -2;
    if (WIFSIGNALED(wstatus)) {
        if (signal_number) *signal_number = WTERMSIG(wstatus);
        return -1;
    }
    return WEXITSTATUS(wstatus);
}

// Under a file-size limit, with SIGXFSZ at its default action (which would
// end the process), a save that does not fit fails with XpmOpenFailed; the
// host lives on, the old file is untouched and nothing is left beside it.
TEST(SaveSignalsPosixTest, FileSizeLimitIsOpenFailedAndKeepsTheOldFile) {
    const TestImage small = MakeTestImage(8, 8, 4, 1);
    const TestImage large = MakeNoisyImage(200, 200, 5000, 2);  // about 80 KB, or 60 KB gzipped
    for (const char *name : {"limited.xpm", "limited.xpm.gz", "limited.xpm.Z"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        std::string path = dir.Path(name);
        HostImage record = small.Record();
        ASSERT_EQ(WriteXpmImage(path.c_str(), &record), XpmSuccess);
        const std::string old_bytes = ReadFileBytes(path);
        int signal_number = 0;
        int code = InChild(
            [&] {
                signal(SIGXFSZ, SIG_DFL);
                struct rlimit limit = {20000, 20000};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 99;
                HostImage big = large.Record();
                return WriteXpmImage(path.c_str(), &big) == XpmOpenFailed ? 0 : 1;
            },
            &signal_number);
        EXPECT_EQ(code, 0) << "killed by signal " << signal_number;
        EXPECT_EQ(ReadFileBytes(path), old_bytes);
        EXPECT_EQ(DirectoryEntries(dir.path), std::vector<std::string>{name});
    }
}

// Standard output that cannot take the image: a regular file under a size
// limit, or a pipe whose reader has gone. The save fails inside the call,
// and nothing is left in the output buffer for the host's exit to flush
// (which would raise the signal then, at its default action).
TEST(SaveSignalsPosixTest, StandardOutputThatFailsIsOpenFailed) {
    const TestImage icon = MakeTestImage(4, 4, 3, 3);           // fits in the stdio buffer
    const TestImage large = MakeNoisyImage(200, 200, 5000, 4);  // needs many writes
    TempDir dir;
    for (const TestImage *image : {&icon, &large}) {
        for (bool pipe_output : {true, false}) {
            SCOPED_TRACE(std::string(pipe_output ? "closed pipe" : "file-size limit") +
                         (image == &icon ? ", icon" : ", large image"));
            int signal_number = 0;
            int code = InChild(
                [&] {
                    signal(SIGPIPE, SIG_DFL);
                    signal(SIGXFSZ, SIG_DFL);
                    if (pipe_output) {
                        int fds[2];
                        if (pipe(fds) != 0 || dup2(fds[1], 1) < 0) return 99;
                        close(fds[0]);
                    } else {
                        int fd = open(dir.Path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                        struct rlimit limit = {100, 100};
                        if (fd < 0 || dup2(fd, 1) < 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) return 99;
                    }
                    HostImage record = image->Record();
                    int status = WriteXpmImage(nullptr, &record);
                    // exit, not _exit: the C library flushes standard output.
                    exit(status == XpmOpenFailed ? 0 : 1);
                },
                &signal_number);
            EXPECT_EQ(code, 0) << "killed by signal " << signal_number;
        }
    }
}

// What a host can see of signals: dispositions, flags, mask, pending set.
struct SignalState {
    struct sigaction actions[3];
    sigset_t mask, pending;
};
const int kWatchedSignals[3] = {SIGPIPE, SIGXFSZ, SIGCHLD};

SignalState CurrentSignalState() {
    SignalState state;
    memset(&state, 0, sizeof state);
    for (int i = 0; i < 3; i++) sigaction(kWatchedSignals[i], nullptr, &state.actions[i]);
    sigprocmask(SIG_BLOCK, nullptr, &state.mask);
    sigpending(&state.pending);
    return state;
}

bool SameSignalState(const SignalState &a, const SignalState &b) {
    for (int i = 0; i < 3; i++) {
        if (a.actions[i].sa_handler != b.actions[i].sa_handler ||
            a.actions[i].sa_flags != b.actions[i].sa_flags) {
            return false;
        }
    }
    for (int signo = 1; signo < 32; signo++) {
        if (sigismember(&a.mask, signo) != sigismember(&b.mask, signo)) return false;
        if (sigismember(&a.pending, signo) != sigismember(&b.pending, signo)) return false;
    }
    return true;
}

volatile sig_atomic_t g_host_sigpipes = 0;
void CountSigpipe(int) {
    g_host_sigpipes = g_host_sigpipes + 1;
}

// Every kind of save, successful or not, leaves the host's signal set-up as
// it found it, and raises nothing the host sees.
TEST(SaveSignalsPosixTest, SignalStateIsTheSameAfterEveryCall) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.Path("fifo.xpm").c_str(), 0600), 0);
    int code = InChild([&] {
        struct sigaction counting;
        memset(&counting, 0, sizeof counting);
        counting.sa_handler = CountSigpipe;
        counting.sa_flags = SA_RESTART;
        sigaction(SIGPIPE, &counting, nullptr);
        signal(SIGXFSZ, SIG_IGN);
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        sigprocmask(SIG_BLOCK, &usr1, nullptr);
        if (!freopen("/dev/null", "w", stdout)) return 99;
        const TestImage image = MakeTestImage(30, 20, 50, 5);
        // A FIFO whose reader reads a little and goes: libXpm writes into
        // a closed pipe.
        pid_t reader = fork();
        if (reader == 0) {
            int fd = open(dir.Path("fifo.xpm").c_str(), O_RDONLY);
            char some[16];
            if (fd >= 0 && read(fd, some, sizeof some) >= 0) close(fd);
            _exit(0);
        }
        const struct {
            const char *name;  // NULL: standard output
            int status;
        } saves[] = {
            {"new.xpm", XpmSuccess},
            {"new.xpm", XpmSuccess},
            {"new.xpm.gz", XpmSuccess},
            {"new.xpm.Z", XpmSuccess},
            {"no/such/folder.xpm", XpmOpenFailed},
            {nullptr, XpmSuccess},
            {"fifo.xpm", XpmOpenFailed},
        };
        const TestImage large = MakeNoisyImage(300, 300, 4000, 6);
        const SignalState before = CurrentSignalState();
        int failures = 0;
        for (const auto &save : saves) {
            std::string path = save.name ? dir.Path(save.name) : "";
            HostImage record = (save.name && strcmp(save.name, "fifo.xpm") == 0 ? large : image).Record();
            int status = WriteXpmImage(save.name ? path.c_str() : nullptr, &record);
            if (status != save.status) failures |= 1;
            if (!SameSignalState(before, CurrentSignalState())) failures |= 2;
        }
        waitpid(reader, nullptr, 0);
        if (g_host_sigpipes != 0) failures |= 4;
        return failures;
    });
    EXPECT_EQ(code & 1, 0) << "a save's status";
    EXPECT_EQ(code & 2, 0) << "signal dispositions, mask or pending set changed";
    EXPECT_EQ(code & 4, 0) << "the host's SIGPIPE handler ran";
    EXPECT_EQ(code & ~7, 0) << "exit code " << code;
}

volatile sig_atomic_t g_sender_pid = 0;
void RecordSigpipe(int, siginfo_t *info, void *) {
    g_host_sigpipes = g_host_sigpipes + 1;
    g_sender_pid = info->si_pid;
}

// 1 when signo is in the blocked set that the status file at path (of
// /proc) shows; -1 when it cannot be read.
int BlockedIn(const char *path, int signo) {
    FILE *f = fopen(path, "r");
    if (!f) return -1;
    char line[256];
    int blocked = -1;
    while (fgets(line, sizeof line, f)) {
        unsigned long long mask;
        if (sscanf(line, "SigBlk: %llx", &mask) == 1) blocked = (mask >> (signo - 1)) & 1;
    }
    fclose(f);
    return blocked;
}

// 1 when SIGPIPE is in the blocked set of process pid's main thread.
int SigpipeBlocked(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    return BlockedIn(path, SIGPIPE);
}

// Another process sends SIGPIPE to the host exactly while the module has it
// blocked for libXpm's write: the host's handler gets it, with the sender's
// pid, and the save succeeds. The sender watches the host's blocked set, so
// the signal lands inside the guard; rounds in which it does not are
// repeated (a bounded number of times).
TEST(SaveSignalsPosixTest, SigpipeSentByAnotherProcessReachesTheHost) {
    if (SigpipeBlocked(getpid()) < 0) GTEST_SKIP() << "needs /proc/PID/status";
    TempDir dir;
    const TestImage image = MakeNoisyImage(400, 400, 4000, 7);
    enum { kHit = 0, kNeverInGuard = 70, kWrong = 1 };
    int code = InChild([&] {
        struct sigaction recording;
        memset(&recording, 0, sizeof recording);
        recording.sa_sigaction = RecordSigpipe;
        recording.sa_flags = SA_SIGINFO | SA_RESTART;
        sigaction(SIGPIPE, &recording, nullptr);
        int go[2], report[2];
        if (pipe(go) != 0 || pipe(report) != 0) return 99;
        const pid_t host = getpid();
        pid_t sender = fork();
        if (sender == 0) {
            close(go[1]);
            char c;
            while (read(go[0], &c, 1) == 1) {
                // Sent while blocked, and still blocked after: the signal
                // was pending inside the guard.
                char outcome = 'm';
                for (int look = 0; look < 200000 && outcome == 'm'; look++) {
                    if (SigpipeBlocked(host) != 1) continue;
                    kill(host, SIGPIPE);
                    outcome = SigpipeBlocked(host) == 1 ? 'k' : 'l';
                }
                if (write(report[1], &outcome, 1) != 1) _exit(1);
            }
            _exit(0);
        }
        close(go[0]);
        close(report[1]);
        std::string path = dir.Path("signalled.xpm");
        int result = kNeverInGuard;
        for (int round = 0; round < 20 && result == kNeverInGuard; round++) {
            g_host_sigpipes = 0;
            g_sender_pid = 0;
            char c = 'g', outcome = 0;
            if (write(go[1], &c, 1) != 1) return 98;
            HostImage record = image.Record();
            int status = WriteXpmImage(path.c_str(), &record);
            if (read(report[0], &outcome, 1) != 1) return 97;
            if (outcome == 'm') continue;
            // A signal sent after the guard ended came straight through.
            if (status != XpmSuccess || !ReadsBackAs(path, image) || g_host_sigpipes != 1 ||
                g_sender_pid != sender) {
                result = kWrong;
            } else if (outcome == 'k') {
                result = kHit;
            }
        }
        close(go[1]);
        waitpid(sender, nullptr, 0);
        return result;
    });
    if (code == kNeverInGuard) GTEST_SKIP() << "the sender never caught the save inside the guard";
    EXPECT_EQ(code, kHit);
}

volatile sig_atomic_t g_host_signals = 0;
volatile sig_atomic_t g_host_signal_code = 0;
void RecordSignal(int, siginfo_t *info, void *) {
    g_host_signals = g_host_signals + 1;
    g_host_signal_code = info->si_code;
}

// 1 when signo is in the blocked set of thread tid of this process.
int BlockedInThread(pid_t tid, int signo) {
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%d/status", (int)tid);
    return BlockedIn(path, signo);
}

struct ThreadSender {
    pid_t target_tid;
    int signo;
    bool with_tgkill;  // else pthread_kill
    pthread_t target;
    volatile int go, outcome;  // outcome: 'm' missed, 'k' sent inside the guard, 'l' late
};

void *SendFromAnotherThread(void *arg) {
    ThreadSender *sender = (ThreadSender *)arg;
    while (!sender->go) {
    }
    int outcome = 'm';
    for (int look = 0; look < 200000 && outcome == 'm'; look++) {
        if (BlockedInThread(sender->target_tid, sender->signo) != 1) continue;
        if (sender->with_tgkill) {
            syscall(SYS_tgkill, (long)getpid(), (long)sender->target_tid, (long)sender->signo);
        } else {
            pthread_kill(sender->target, sender->signo);
        }
        outcome = BlockedInThread(sender->target_tid, sender->signo) == 1 ? 'k' : 'l';
    }
    sender->outcome = outcome;
    return nullptr;
}

// Another thread of the host sends SIGPIPE or SIGXFSZ to the saving thread
// while the module has them blocked: the host's handler gets the signal as
// the other thread sent it, and the save, whose writes raised nothing,
// succeeds. glibc's sigtimedwait reports such a signal as if the process
// had sent it with kill(), which is what a failed write looks like.
TEST(SaveSignalsPosixTest, SignalsFromAnotherThreadReachTheHost) {
    if (BlockedInThread((pid_t)syscall(SYS_gettid), SIGPIPE) < 0) GTEST_SKIP() << "needs /proc";
    const struct {
        const char *label;
        int signo;
        bool with_tgkill;
    } cases[] = {
        {"SIGPIPE by pthread_kill", SIGPIPE, false},
        {"SIGXFSZ by tgkill", SIGXFSZ, true},
    };
    const TestImage image = MakeNoisyImage(400, 400, 4000, 12);
    enum { kHit = 0, kNeverInGuard = 70, kWrong = 1 };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        int code = InChild([&] {
            struct sigaction recording;
            memset(&recording, 0, sizeof recording);
            recording.sa_sigaction = RecordSignal;
            recording.sa_flags = SA_SIGINFO | SA_RESTART;
            sigaction(c.signo, &recording, nullptr);
            const std::string path = dir.Path("threaded.xpm");
            int result = kNeverInGuard;
            for (int round = 0; round < 20 && result == kNeverInGuard; round++) {
                g_host_signals = 0;
                g_host_signal_code = 0;
                ThreadSender sender = {
                    (pid_t)syscall(SYS_gettid), c.signo, c.with_tgkill, pthread_self(), 0, 0};
                pthread_t thread;
                if (pthread_create(&thread, nullptr, SendFromAnotherThread, &sender) != 0) return 99;
                sender.go = 1;
                HostImage record = image.Record();
                int status = WriteXpmImage(path.c_str(), &record);
                pthread_join(thread, nullptr);
                if (sender.outcome == 'm') continue;
                if (status != XpmSuccess || !ReadsBackAs(path, image) || g_host_signals != 1 ||
                    g_host_signal_code != SI_TKILL) {
                    result = kWrong;
                } else if (sender.outcome == 'k') {
                    result = kHit;
                }
            }
            return result;
        });
        if (code == kNeverInGuard) {
            printf("skipped \"%s\": the sender never caught the save inside the guard\n", c.label);
            continue;
        }
        EXPECT_EQ(code, kHit);
    }
}

volatile sig_atomic_t g_ticks = 0;
void Tick(int) {
    g_ticks = g_ticks + 1;
}

void SetTimer(long interval_us) {
    struct itimerval timer = {{0, interval_us}, {0, interval_us}};
    setitimer(ITIMER_REAL, &timer, nullptr);
}

// A 1 kHz timer whose handler lacks SA_RESTART: every read and system call
// of the module may be interrupted (libXpm's writes into its compressor's
// pipe used to lose data so). Every save of a compressed name, icon or
// large image, completes, and reads back at once under the same timer.
TEST(SaveSignalsPosixTest, CompressedSavesAndReadsUnderATimerSignal) {
    const TestImage icons[2] = {MakeTestImage(16, 16, 30, 8), MakeTestImage(16, 16, 30, 9)};
    const TestImage large[2] = {MakeNoisyImage(300, 300, 4000, 10), MakeNoisyImage(1000, 1000, 4000, 11)};
    for (const char *name : {"timer.xpm.gz", "timer.xpm.Z"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        std::string path = dir.Path(name);
        int code = InChild([&] {
            struct sigaction tick;
            memset(&tick, 0, sizeof tick);
            tick.sa_handler = Tick;
            tick.sa_flags = 0;  // interrupted calls fail with EINTR
            sigaction(SIGALRM, &tick, nullptr);
            int wrong = 0, failed = 0, saved = 0;
            for (const TestImage *images : {icons, large}) {
                for (int round = 0; round < (images == icons ? 20 : 6); round++) {
                    const TestImage &image = images[round % 2];
                    HostImage record = image.Record();
                    SetTimer(1000);
                    int status = WriteXpmImage(path.c_str(), &record);
                    const bool back = status == XpmSuccess && ReadsBackAs(path, image);
                    SetTimer(0);
                    if (status == XpmSuccess) {
                        saved++;
                        if (!back) wrong |= 1;
                    } else {
                        failed++;
                        wrong |= 2;
                    }
                }
            }
            fprintf(stderr, "under the timer: %d saved, %d failed, %d ticks\n", saved, failed, (int)g_ticks);
            return wrong;
        });
        EXPECT_EQ(code & 1, 0) << "a saved file did not read back under the timer";
        EXPECT_EQ(code & 2, 0) << "a save failed under the timer";
        EXPECT_EQ(code & ~3, 0) << "exit code " << code;
    }
}

}  // namespace
