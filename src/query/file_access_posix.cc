// SPDX-License-Identifier: MIT
#include "query/query.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Wraps the POSIX file calls, repeating open, read and write when a signal interrupts them, so
// that EINTR never reaches a caller as a failure.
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

// May write fewer bytes than size; the caller has to pass the rest again.
long WriteToFile(int fd, const unsigned char *src, size_t size) {
    ssize_t n;
    do {
        n = write(fd, src, size);
    } while (n < 0 && errno == EINTR);
    return (long)n;
}

void CloseFile(int fd) {
    close(fd);
}

int RegularFileSize(const char *path, uint64_t *size) {
    struct stat st;
    // stat follows symbolic links, so a link is judged by its target.
    if (stat(path, &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) return 0;
    *size = (uint64_t)st.st_size;
    return 1;
}
