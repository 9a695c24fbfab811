// SPDX-License-Identifier: MIT
#include "save/save.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static_assert(sizeof(sigset_t) <= sizeof(((WriteSignalGuard *)0)->mask), "mask fits a sigset_t");

static const int kGuardedSignals[] = {SIGPIPE, SIGXFSZ};
static const int kGuardedCount = (int)(sizeof kGuardedSignals / sizeof kGuardedSignals[0]);

void StartWriteSignalGuard(WriteSignalGuard *guard) {
    guard->blocked = 0;
    sigset_t pending, block, old;
    sigemptyset(&pending);
    sigemptyset(&block);
    if (sigpending(&pending) != 0) return;
    for (int i = 0; i < kGuardedCount; i++) {
        // A pending signal is blocked by the host, which has its own plans
        // for it; a write's signal merges into it without harm.
        if (sigismember(&pending, kGuardedSignals[i]) == 1) continue;
        sigaddset(&block, kGuardedSignals[i]);
        guard->blocked |= 1 << i;
    }
    if (guard->blocked == 0) return;
    if (pthread_sigmask(SIG_BLOCK, &block, &old) != 0) {
        guard->blocked = 0;
        return;
    }
    memcpy(guard->mask, &old, sizeof old);
}

// Takes one pending signo without waiting: 1 with *info filled, else 0.
// The system call itself, not glibc's sigtimedwait, which reports a signal
// sent with tgkill() (SI_TKILL) as one sent with kill() (SI_USER), and so
// would take another thread's pthread_kill for the write's own signal.
static int TakePending(int signo, siginfo_t *info) {
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signo);
    const struct timespec no_wait = {0, 0};
    for (;;) {
        if (syscall(SYS_rt_sigtimedwait, &one, info, &no_wait, (long)(_NSIG / 8)) == signo) return 1;
        if (errno != EINTR) return 0;
    }
}

// The kernel signals a failed write to the writing thread itself, as if the
// process had sent it with kill(); kill() from elsewhere names its sender,
// and tgkill(), pthread_kill(), raise() and sigqueue() carry codes of their
// own. Only kill() of the process's own pid from another of its threads
// looks the same as the write's signal, and is taken for it.
static int RaisedByOwnWrite(const siginfo_t *info) {
    return info->si_code == SI_KERNEL || (info->si_code == SI_USER && info->si_pid == getpid());
}

// Pends a signal taken from someone else again, with the sender's siginfo,
// for the calling thread: the host's handler runs once the mask is restored,
// as it would have without the module. Sending to itself with that siginfo
// is allowed to any thread.
static void GiveBack(const siginfo_t *info) {
    siginfo_t copy = *info;
    (void)syscall(SYS_rt_tgsigqueueinfo, (long)getpid(), (long)syscall(SYS_gettid), (long)info->si_signo,
                  &copy);
}

int EndWriteSignalGuard(WriteSignalGuard *guard) {
    if (guard->blocked == 0) return 0;
    // A standard signal is pending at most once for the thread and once for
    // the process, and the thread's own is taken first: the write's signal,
    // if any, comes out before one sent to the whole process.
    siginfo_t foreign[2 * kGuardedCount];
    int foreign_count = 0;
    int raised = 0;
    for (int i = 0; i < kGuardedCount; i++) {
        if (!(guard->blocked & (1 << i))) continue;
        int own_taken = 0;
        siginfo_t info;
        for (int round = 0; round < 2 && TakePending(kGuardedSignals[i], &info); round++) {
            if (!own_taken && RaisedByOwnWrite(&info)) {
                own_taken = 1;
            } else {
                foreign[foreign_count++] = info;
            }
        }
        raised |= own_taken;
    }
    for (int i = 0; i < foreign_count; i++) GiveBack(&foreign[i]);
    sigset_t old;
    memcpy(&old, guard->mask, sizeof old);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    guard->blocked = 0;
    return raised;
}
