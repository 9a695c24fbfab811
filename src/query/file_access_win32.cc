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

#include "query/file_access.h"

int OpenFileForReading(const char *path) {
    return _open(path, _O_RDONLY | _O_NOINHERIT);
}

long ReadFromFile(int fd, unsigned char *dst, size_t size) {
    const unsigned int count = size > (size_t)INT_MAX ? (unsigned int)INT_MAX : (unsigned int)size;
    return (long)_read(fd, dst, count);
}

// msvcrt has no pread: read the start, then go back to where the file was.
int FileStartsWith(int fd, unsigned char first, unsigned char second) {
    const __int64 position = _lseeki64(fd, 0, SEEK_CUR);
    if (position < 0 || _lseeki64(fd, 0, SEEK_SET) != 0) return 0;
    unsigned char start[2];
    const int same = _read(fd, start, 2) == 2 && start[0] == first && start[1] == second;
    return _lseeki64(fd, position, SEEK_SET) == position && same;
}

int RewindFile(int fd) {
    return _lseeki64(fd, 0, SEEK_SET) == 0;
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
