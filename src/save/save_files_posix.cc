// SPDX-License-Identifier: MIT
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "save/save.h"

int OpenForCopying(const char *path) {
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int OpenForRewrite(const char *path, uint64_t device, uint64_t inode) {
    int fd;
    do {
        fd = open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    // Another file may have taken the name meanwhile; only a regular file
    // is rewritten (a FIFO opened without a reader would block the host).
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (uint64_t)st.st_dev != device ||
        (uint64_t)st.st_ino != inode || fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int CreatePrivateFile(const char *path) {
    int fd;
    do {
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int WriteToFile(int fd, const unsigned char *bytes, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        bytes += n;
        size -= (size_t)n;
    }
    return 1;
}

int EmptyFile(int fd) {
    int done;
    do {
        done = ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0;
    } while (!done && errno == EINTR);
    return done;
}

// A file system that has no sync to offer (EINVAL) makes a write there no
// less safe than any other.
int SyncFile(int fd) {
    return fsync(fd) == 0 || errno == EINVAL || errno == EROFS || errno == ENOTSUP;
}

int RenameFile(const char *from, const char *to) {
    return rename(from, to) == 0;
}

int RemoveFile(const char *path) {
    return unlink(path) == 0;
}
