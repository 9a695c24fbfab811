// Keeps SIGPIPE from killing the host while libXpm writes. libXpm writes
// compressed names into a pipe to a compressor it does not check: when that
// program is missing or dies, and when the output is a FIFO whose reader
// went away, the write raises SIGPIPE, whose default action ends the host.
#ifndef XPMPLUGIN_BROKEN_PIPE_GUARD_H
#define XPMPLUGIN_BROKEN_PIPE_GUARD_H

struct BrokenPipeGuard {
    int active;      // 0 when a SIGPIPE was already pending: it is the host's
    char mask[128];  // the thread's signal mask before the guard, opaque
};

// Blocks SIGPIPE for the calling thread.
void StartBrokenPipeGuard(BrokenPipeGuard *guard);

// Takes back a SIGPIPE raised since the start, restores the signal mask, and
// returns 1 when there was one (a write went to a closed pipe).
int EndBrokenPipeGuard(BrokenPipeGuard *guard);

#endif
