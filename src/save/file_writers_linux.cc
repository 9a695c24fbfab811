#include "save/file_writers.h"

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

// A read lease is granted only while no one has the file open for writing,
// which is exactly the question; it is given back at once.
int FileHasWriters(const char *path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    int result = -1;
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        result = 0;
        (void)fcntl(fd, F_SETLEASE, F_UNLCK);
    } else if (errno == EAGAIN) {
        result = 1;
    }
    close(fd);
    return result;
}

void SleepMilliseconds(int ms) {
    struct timespec left = {ms / 1000, (long)(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
