// SPDX-License-Identifier: MIT
// msvcrt's low-level file calls, opened exactly as libXpm for Windows opens
// its input: _open without _O_BINARY or _O_TEXT, so that the process-wide
// _fmode decides the mode for both. In text mode (the default) CR LF reads
// as LF and a Ctrl-Z byte ends the file; the header query and the full read
// then see the same bytes whatever the host has set.
#include <fcntl.h>
#include <io.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "files/files.h"

int OpenFileForReading(const char *path) {
    return _open(path, _O_RDONLY | _O_NOINHERIT);
}

long ReadFromFile(int fd, unsigned char *dst, size_t size) {
    const unsigned int count = size > (size_t)INT_MAX ? (unsigned int)INT_MAX : (unsigned int)size;
    return (long)_read(fd, dst, count);
}

void CloseFile(int fd) {
    _close(fd);
}

int RegularFileSize(const char *path, uint64_t *size) {
    struct _stat64 st;
    if (_stat64(path, &st) != 0) return -1;
    if ((st.st_mode & _S_IFMT) != _S_IFREG) return 0;
    *size = (uint64_t)st.st_size;
    return 1;
}

int ReadAllAt(int fd, unsigned char *bytes, size_t size, uint64_t offset) {
    if (size == 0) return 1;
    if (_lseeki64(fd, (__int64)offset, SEEK_SET) < 0) return 0;
    while (size > 0) {
        const long n = ReadFromFile(fd, bytes, size);
        if (n <= 0) return 0;
        bytes += n;
        size -= (size_t)n;
    }
    return 1;
}

int WriteToFile(int fd, const unsigned char *bytes, size_t size) {
    while (size > 0) {
        const unsigned int chunk = size > (size_t)INT_MAX ? (unsigned int)INT_MAX : (unsigned int)size;
        int n = _write(fd, bytes, chunk);
        if (n <= 0) return 0;
        bytes += n;
        size -= (size_t)n;
    }
    return 1;
}
