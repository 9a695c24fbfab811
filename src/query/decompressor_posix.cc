// SPDX-License-Identifier: MIT
#include "query/query.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "libxpm.h"

// Absolute path on purpose: a PATH lookup would let the caller's environment
// choose which program sees the file.
static const char kGzipPath[] = "/bin/gzip";

// The posix_spawn calls return their error number instead of setting errno, so err holds the first
// failure and the setup steps after it are skipped. On failure both pipe ends are closed and
// neither output is written.
int StartDecompressor(int input_fd, int *output_fd, long *child) {
    int pipe_fds[2];
    // Close-on-exec keeps the pipe's own descriptors out of gzip, while the copies that dup2
    // places on 0 and 1 lose the flag and survive the exec.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return errno == ENOMEM ? XpmNoMemory : XpmOpenFailed;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    int err = posix_spawn_file_actions_init(&actions);
    if (err != 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return err == ENOMEM ? XpmNoMemory : XpmOpenFailed;
    }
    err = posix_spawnattr_init(&attr);
    if (err != 0) {
        posix_spawn_file_actions_destroy(&actions);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return err == ENOMEM ? XpmNoMemory : XpmOpenFailed;
    }
    // The child must die of SIGPIPE or SIGTERM whatever the host has set up,
    // so that stopping it early is always prompt.
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigemptyset(&empty);
    if (!err) err = posix_spawn_file_actions_adddup2(&actions, input_fd, 0);
    if (!err) err = posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    if (!err) err = posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!err) err = posix_spawnattr_setsigdefault(&attr, &defaults);
    if (!err) err = posix_spawnattr_setsigmask(&attr, &empty);
    if (!err) err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    if (!err) {
        char arg0[] = "gzip";
        char arg1[] = "-dqc";
        char *argv[] = {arg0, arg1, nullptr};
        // With an empty environment, a GZIP variable set in the host cannot add options to the
        // command.
        char *envp[] = {nullptr};
        err = posix_spawn(&pid, kGzipPath, &actions, &attr, argv, envp);
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this write end, reading pipe_fds[0] would never reach the end of the
    // data, even after gzip had exited.
    close(pipe_fds[1]);
    if (err != 0) {
        close(pipe_fds[0]);
        return err == ENOMEM ? XpmNoMemory : XpmOpenFailed;
    }
    *output_fd = pipe_fds[0];
    *child = (long)pid;
    return XpmSuccess;
}

void StopDecompressor(int output_fd, long child) {
    if (output_fd >= 0) close(output_fd);
    // kill with 0 would signal the host's whole process group, and with -1 every process it may
    // signal.
    if (child <= 0) return;
    kill((pid_t)child, SIGTERM);
    // Without this wait the ended child would remain a zombie; its exit status is discarded.
    while (waitpid((pid_t)child, nullptr, 0) < 0 && errno == EINTR) {
    }
}
