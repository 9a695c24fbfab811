// SPDX-License-Identifier: MIT
// The file libXpm's reader reads for a name, on Linux. libXpm reads a ".gz"
// or ".Z" name through a decompressor process; here the module opens the
// name as libXpm would (OpenLikeLibXpm, which the header query uses too),
// decompresses what needs it into an anonymous in-memory file (memfd), and
// hands libXpm that file, or the plain file it opened, by its /proc name:
// a name with no extension, which libXpm opens and parses as it stands. The
// file parsed is then the one the module opened, whatever happens to the
// name meanwhile, and libXpm never looks for a name.Z of its own.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codec/decompression.h"
#include "files/files.h"
#include "libxpm.h"
#include "libxpm_input/libxpm_input.h"
#include "query/query.h"

namespace {

// Decompressed bytes are written in pieces of this size.
const size_t kCopyChunk = (size_t)256 * 1024;

// a + b, or UINT64_MAX when that does not fit.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

uint64_t SaturatingMultiply(uint64_t a, uint64_t b) {
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// The file-size limit, which a write past would answer with SIGXFSZ, or
// the largest offset a write can name (2 GiB with a 32-bit off_t): the
// decompressed text stops short of it instead, as it stops at the bound.
uint64_t FileSizeLimit() {
    const uint64_t largest_offset = sizeof(off_t) >= 8 ? UINT64_MAX : (uint64_t)INT32_MAX;
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return largest_offset;
    return (uint64_t)limit.rlim_cur < largest_offset ? (uint64_t)limit.rlim_cur : largest_offset;
}

struct Copy {
    Decompression *source;
    int fd;            // the memory file
    uint64_t written;  // bytes in it
    unsigned char *chunk;
};

// Decompresses into the memory file until it holds limit bytes or the
// data ends. XpmSuccess, or the status that stops the read.
int CopyUpTo(Copy *copy, uint64_t limit) {
    while (copy->written < limit) {
        uint64_t room = limit - copy->written;
        size_t want = room < kCopyChunk ? (size_t)room : kCopyChunk;
        int failure = 0;
        long n = Decompress(copy->source, copy->chunk, want, &failure);
        if (n < 0) return failure;
        if (n == 0) break;
        if (!WriteAllAt(copy->fd, copy->chunk, (size_t)n, copy->written)) {
            return errno == ENOMEM || errno == ENOSPC ? XpmNoMemory : XpmOpenFailed;
        }
        copy->written += (uint64_t)n;
    }
    return XpmSuccess;
}

// The header's values as libXpm would read them from the memory file's
// start; 0 when they are not valid (libXpm then fails in the header).
int HeaderOfCopy(const Copy *copy, XpmHeaderValues *values) {
    const int fd = dup(copy->fd);
    if (fd < 0) return 0;
    if (lseek(fd, 0, SEEK_SET) != 0) {
        CloseFile(fd);
        return 0;
    }
    return ReadXpmHeaderValuesFromFile(fd, values) == XpmSuccess;
}

// Decompresses the file at fd (taken) into a new memory file: XpmSuccess
// with *memory_fd, or the module's status with nothing left open.
int DecompressToMemory(int fd, int *memory_fd) {
    Copy copy = {nullptr, -1, 0, nullptr};
    int status = StartDecompression(fd, &copy.source);
    if (status != XpmSuccess) return status;
    copy.chunk = (unsigned char *)malloc(kCopyChunk);
    copy.fd = memfd_create("xpm", MFD_CLOEXEC);
    if (!copy.chunk) {
        status = XpmNoMemory;
    } else if (copy.fd < 0) {
        status = errno == ENOMEM || errno == EMFILE || errno == ENFILE ? XpmNoMemory : XpmOpenFailed;
    }
    const uint64_t size_limit = FileSizeLimit();
    // The header comes first: however many comments precede it, it lies
    // within the margin, or libXpm finds no header either.
    uint64_t limit = kCommentMargin < size_limit ? kCommentMargin : size_limit;
    if (status == XpmSuccess) status = CopyUpTo(&copy, limit);
    XpmHeaderValues values;
    if (status == XpmSuccess && copy.written == limit && HeaderOfCopy(&copy, &values)) {
        uint64_t bound = DecompressedTextBound(&values);
        limit = bound < size_limit ? bound : size_limit;
        status = CopyUpTo(&copy, limit);
    }
    EndDecompression(copy.source);
    free(copy.chunk);
    if (status != XpmSuccess) {
        if (copy.fd >= 0) CloseFile(copy.fd);
        return status;
    }
    *memory_fd = copy.fd;
    return XpmSuccess;
}

// 1 when name opens the very file fd is open on.
int NamesDescriptor(const char *name, int fd) {
    struct stat by_name, by_fd;
    return stat(name, &by_name) == 0 && fstat(fd, &by_fd) == 0 && by_name.st_dev == by_fd.st_dev &&
           by_name.st_ino == by_fd.st_ino;
}

// A name for fd that libXpm's reader opens as a plain file: the calling
// thread's own descriptor table first (a thread may have one apart from the
// process's). 0 when /proc does not give one.
int DescriptorName(int fd, char *name, size_t size) {
    static const char *const kFormats[] = {"/proc/thread-self/fd/%d", "/proc/self/fd/%d"};
    for (const char *format : kFormats) {
        int n = snprintf(name, size, format, fd);
        if (n > 0 && (size_t)n < size && NamesDescriptor(name, fd)) return 1;
    }
    return 0;
}

// The extension libXpm looks at: the text from the last '.' of the whole
// path, which must be exactly ".Z" or ".gz".
int IsCompressedExtension(const char *ext) {
    return ext && (strcmp(ext, ".Z") == 0 || strcmp(ext, ".gz") == 0);
}

}  // namespace

int OpenLikeLibXpm(const char *path, int *fd_out, int *compressed) {
    int fd = OpenFileForReading(path);
    if (fd >= 0) {
        *fd_out = fd;
        *compressed = IsCompressedExtension(strrchr(path, '.'));
        return XpmSuccess;
    }
    size_t len = strlen(path);
    if (len > SIZE_MAX - 4) return XpmOpenFailed;
    const size_t size = len + 4;  // room for ".gz" and the NUL
    char *alt = (char *)malloc(size);
    if (!alt) return XpmNoMemory;
    static const char *const kSuffixes[] = {".Z", ".gz"};
    int status = XpmOpenFailed;
    for (const char *suffix : kSuffixes) {
        (void)snprintf(alt, size, "%s%s", path, suffix);
        fd = OpenFileForReading(alt);
        if (fd >= 0) {
            *fd_out = fd;
            *compressed = 1;
            status = XpmSuccess;
            break;
        }
    }
    free(alt);
    return status;
}

uint64_t DecompressedTextBound(const XpmHeaderValues *v) {
    // A row: its codes, the quotes, a comma and a line end. A colour: its
    // code, a key, "#rrggbb" or a name, quotes and line end.
    const uint64_t row = SaturatingAdd(SaturatingMultiply(v->width, v->cpp), 4);
    const uint64_t rows = SaturatingMultiply(v->height, row);
    const uint64_t colours = SaturatingMultiply(v->ncolors, SaturatingAdd(v->cpp, 64));
    return SaturatingAdd(SaturatingMultiply(SaturatingAdd(rows, colours), 2), kCommentMargin);
}

int ReadFileToXpmImageLikeLibXpm(const char *path, XpmImage *image) {
    // Standard input is libXpm's to read; it starts nothing for it.
    if (!path) return XpmReadFileToXpmImage(nullptr, image, nullptr);
    int fd = -1, compressed = 0;
    int status = OpenLikeLibXpm(path, &fd, &compressed);
    if (status != XpmSuccess) return status;
    if (compressed) {
        int plain_fd = fd;
        fd = -1;
        status = DecompressToMemory(plain_fd, &fd);
        if (status != XpmSuccess) return status;
    }
    char name[64];
    if (DescriptorName(fd, name, sizeof name)) {
        status = XpmReadFileToXpmImage(name, image, nullptr);
    } else {
        // Without /proc a plain file is left to libXpm by its own name; a
        // decompressed one cannot be handed over.
        status = compressed ? XpmOpenFailed : XpmReadFileToXpmImage(path, image, nullptr);
    }
    CloseFile(fd);
    return status;
}
