// Keeps the signals a write can raise from reaching the host while libXpm
// writes. libXpm ignores failed writes, but the kernel also signals some of
// them, and the default action of both signals ends the host: SIGPIPE for a
// write into a closed pipe (a compressor that is missing or died, a FIFO or
// standard output whose reader went away), SIGXFSZ for a write past the
// process's file-size limit. Such a write failed, so the save did too.
#ifndef XPMPLUGIN_WRITE_SIGNAL_GUARD_H
#define XPMPLUGIN_WRITE_SIGNAL_GUARD_H

struct WriteSignalGuard {
    int blocked;     // one bit per guarded signal that the guard blocked
    char mask[128];  // the thread's signal mask before the guard, opaque
};

// Blocks SIGPIPE and SIGXFSZ for the calling thread; a signal already
// pending is the host's and stays unguarded.
void StartWriteSignalGuard(WriteSignalGuard *guard);

// Takes back what the calling thread's writes raised since the start, hands
// any such signal that someone else sent back to the host, and restores the
// signal mask. 1 when a write raised one (it lost data), else 0.
int EndWriteSignalGuard(WriteSignalGuard *guard);

#endif
