/*
 * A write to a closed pipe leaves the blocked SIGPIPE pending instead of delivering it, so the end
 * call can find it, consume it and then unblock; both calls must run on the same thread.
 */
#include "plugin/broken_pipe_guard.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <time.h>

static_assert(sizeof(sigset_t) <= sizeof(((BrokenPipeGuard *)0)->mask), "mask fits a sigset_t");

void StartBrokenPipeGuard(BrokenPipeGuard *guard) {
    // Stays 0 on each early return, so the end call never restores a mask that was not saved.
    guard->active = 0;
    sigset_t pending, block, old;
    sigemptyset(&pending);
    // A SIGPIPE pending already was raised for the host; leave it alone.
    if (sigpending(&pending) != 0 || sigismember(&pending, SIGPIPE) == 1) return;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    if (pthread_sigmask(SIG_BLOCK, &block, &old) != 0) return;
    memcpy(guard->mask, &old, sizeof old);
    guard->active = 1;
}

int EndBrokenPipeGuard(BrokenPipeGuard *guard) {
    if (!guard->active) return 0;
    int raised = 0;
    sigset_t pending, sigpipe;
    sigemptyset(&pending);
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
        const struct timespec no_wait = {0, 0};
        // The zero timeout polls without waiting; only an interrupted call is repeated.
        while (sigtimedwait(&sigpipe, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
        raised = 1;
    }
    sigset_t old;
    memcpy(&old, guard->mask, sizeof old);
    // Must follow the consuming above: unblocking a still pending SIGPIPE would deliver it.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    guard->active = 0;
    return raised;
}
