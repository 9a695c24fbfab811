// SPDX-License-Identifier: MIT
#include "fuzz_support.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

// Empty until FuzzScratchDirectory has made the directory, which is how later calls know to reuse
// it.
std::string scratch;

// Runs at normal exit only: abort() in FUZZ_CHECK skips atexit handlers, so a failed check leaves
// the directory behind.
void RemoveScratch() {
    std::string command = "rm -rf '" + scratch + "'";
    if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", scratch.c_str());
}

}  // namespace

const char *FuzzScratchDirectory() {
    if (scratch.empty()) {
        const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/xpmfuzz.XXXXXX";
        // mkdtemp overwrites the six X's in place, so pattern then holds the real name.
        FUZZ_CHECK(mkdtemp(&pattern[0]) != nullptr);
        scratch = pattern;
        atexit(RemoveScratch);
    }
    return scratch.c_str();
}

int FuzzWriteFile(const char *path, const uint8_t *data, size_t size) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    size_t done = 0;
    // write may take only part of the data, so the loop resumes at done; size 0 skips it and
    // leaves an empty file.
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += (size_t)n;
    }
    return close(fd) == 0 && done == size;
}

int FuzzGunzip(const char *in, const char *out) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return 0;
    int ok = posix_spawn_file_actions_addopen(&actions, 0, in, O_RDONLY, 0) == 0 &&
             posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0600) == 0 &&
             posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0;
    pid_t pid = 0;
    char arg0[] = "gzip";
    char arg1[] = "-dqc";
    char *argv[] = {arg0, arg1, nullptr};
    char *envp[] = {nullptr};
    // A failed redirection skips the spawn, yet the actions are still destroyed.
    ok = ok && posix_spawn(&pid, "/bin/gzip", &actions, nullptr, argv, envp) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!ok) return 0;
    // libFuzzer's timers interrupt the wait.
    int status = 0;
    pid_t got;
    while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // Any normal exit counts, even a non-zero one for damaged input; death by a signal gives 0.
    return got == pid && WIFEXITED(status);
}
