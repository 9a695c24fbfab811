// SPDX-License-Identifier: MIT
// The save's files through msvcrt's descriptors, always in binary mode: the
// bytes a save copies are the file's own, whatever _fmode says.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>

#include "save/save.h"

int OpenForCopying(const char *path) {
    return _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int OpenForRewrite(const char *path, uint64_t device, uint64_t inode) {
    int fd = _open(path, _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) return -1;
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE handle = (HANDLE)_get_osfhandle(fd);
    // Another file may have taken the name meanwhile.
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info) ||
        info.dwVolumeSerialNumber != device ||
        ((uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow) != inode) {
        _close(fd);
        return -1;
    }
    return fd;
}

int CreatePrivateFile(const char *path) {
    return _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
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

int EmptyFile(int fd) {
    return _chsize_s(fd, 0) == 0 && _lseeki64(fd, 0, SEEK_SET) == 0;
}

int SyncFile(int fd) {
    return _commit(fd) == 0;
}

int RenameFile(const char *from, const char *to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
