// SPDX-License-Identifier: MIT
#include "files/files.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

// Wraps the POSIX descriptor calls, repeating opens, reads and writes that a signal interrupts
// (EINTR) and carrying on after short transfers where the full size is promised.
int OpenFileForReading(const char *path) {
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

long ReadFromFile(int fd, unsigned char *dst, size_t size) {
    ssize_t n;
    do {
        n = read(fd, dst, size);
    } while (n < 0 && errno == EINTR);
    return (long)n;
}

int WriteToFile(int fd, const unsigned char *bytes, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, since retrying without progress could loop forever.
        if (n <= 0) return 0;
        bytes += n;
        size -= (size_t)n;
    }
    return 1;
}

void CloseFile(int fd) {
    // Not repeated on EINTR: Linux has freed the descriptor by then, and its number may already be
    // another thread's.
    close(fd);
}

int ReadAllAt(int fd, unsigned char *bytes, size_t size, uint64_t offset) {
    while (size > 0) {
        ssize_t n = pread(fd, bytes, size, (off_t)offset);
        if (n < 0 && errno == EINTR) continue;
        // Zero is the file's end with bytes still missing.
        if (n <= 0) return 0;
        bytes += n;
        size -= (size_t)n;
        offset += (uint64_t)n;
    }
    return 1;
}

int WriteAllAt(int fd, const unsigned char *bytes, size_t size, uint64_t offset) {
    while (size > 0) {
        // pwrite ignores the file position, so DecompressToMemory can go on writing after
        // HeaderOfCopy has moved it through a dup.
        ssize_t n = pwrite(fd, bytes, size, (off_t)offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        bytes += n;
        size -= (size_t)n;
        offset += (uint64_t)n;
    }
    return 1;
}
