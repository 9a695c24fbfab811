#include "plugin/output_watch.h"

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

// inotify reports IN_CLOSE_WRITE when the last descriptor of an open file
// description goes: libXpm's compressor holds it last, so this is the end of
// the compressor's output.
void StartOutputWatch(const char *path, OutputWatch *watch) {
    watch->fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch->fd < 0) return;
    if (inotify_add_watch(watch->fd, path, IN_MODIFY | IN_CLOSE_WRITE) < 0) StopOutputWatch(watch);
}

static int64_t NowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

static void SleepMs(int ms) {
    struct timespec left = {ms / 1000, (long)(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// The events queued so far: closed when any is a close, else written.
static OutputEvent ReadEvents(int fd) {
    alignas(struct inotify_event) char buf[4096];
    OutputEvent seen = kOutputQuiet;
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return seen;
        for (ssize_t at = 0; at + (ssize_t)sizeof(struct inotify_event) <= n;) {
            const struct inotify_event *event = (const struct inotify_event *)(buf + at);
            if (event->mask & IN_CLOSE_WRITE) return kOutputClosed;
            // An overflow may have swallowed the close; the caller's later
            // look at the file finds out.
            seen = kOutputWritten;
            at += (ssize_t)sizeof(struct inotify_event) + event->len;
        }
    }
}

OutputEvent WaitForOutput(OutputWatch *watch, int timeout_ms) {
    if (watch->fd < 0) {
        SleepMs(timeout_ms);
        return kOutputQuiet;
    }
    const int64_t deadline = NowMs() + timeout_ms;
    for (;;) {
        int64_t left = deadline - NowMs();
        if (left <= 0) return kOutputQuiet;
        struct pollfd ready = {watch->fd, POLLIN, 0};
        int n = poll(&ready, 1, (int)left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Sleep out the rest rather than spin on a broken watch.
            StopOutputWatch(watch);
            SleepMs((int)left);
            return kOutputQuiet;
        }
        if (n == 0) return kOutputQuiet;
        OutputEvent event = ReadEvents(watch->fd);
        if (event != kOutputQuiet) return event;
    }
}

void StopOutputWatch(OutputWatch *watch) {
    if (watch->fd >= 0) close(watch->fd);
    watch->fd = -1;
}
