// SPDX-License-Identifier: MIT
// A compressed save's last step: the plain text libXpm wrote is compressed
// into the file the save keeps, which is then read back through the
// module's own decoder and compared with the text byte for byte.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codec/compression.h"
#include "codec/decompression.h"
#include "files/files.h"
#include "libxpm.h"
#include "save/save.h"
#include "save/save_linux.h"

static const size_t kCompareChunk = 65536;

// XpmSuccess when packed_fd, read from its start, decodes to exactly the
// bytes of plain_fd. Takes packed_fd.
static int CompareDecoded(int packed_fd, int plain_fd) {
    if (lseek(packed_fd, 0, SEEK_SET) != 0) {
        close(packed_fd);
        return XpmOpenFailed;
    }
    Decompression *d = nullptr;
    int status = StartDecompression(packed_fd, &d);
    if (status != XpmSuccess) return status;
    // An icon's text needs little room, and fresh pages cost more than it.
    struct stat st;
    size_t chunk = kCompareChunk;
    if (fstat(plain_fd, &st) == 0 && st.st_size >= 0 && (uint64_t)st.st_size < kCompareChunk) {
        chunk = (size_t)st.st_size + 1;
    }
    unsigned char *decoded = (unsigned char *)malloc(chunk);
    unsigned char *plain = (unsigned char *)malloc(chunk);
    status = decoded && plain ? XpmSuccess : XpmNoMemory;
    uint64_t offset = 0;
    while (status == XpmSuccess) {
        int failure = 0;
        long n = Decompress(d, decoded, chunk, &failure);
        if (n < 0) {
            status = failure == XpmNoMemory ? XpmNoMemory : XpmOpenFailed;
            break;
        }
        // One byte more than decoded: the text must end where the data does.
        const size_t want = (size_t)n + (n == 0 ? 1 : 0);
        ssize_t got = pread(plain_fd, plain, want, (off_t)offset);
        const bool same = n == 0 ? got == 0 : got == n && memcmp(plain, decoded, (size_t)n) == 0;
        if (!same) status = XpmOpenFailed;
        if (n == 0) break;
        offset += (uint64_t)n;
    }
    free(decoded);
    free(plain);
    EndDecompression(d);
    return status;
}

char *PlainTextPath(const char *name) {
    char *plain = strdup(name);
    if (!plain) return nullptr;
    char *dot = strrchr(plain, '.');
    if (dot) *dot = '_';
    return plain;
}

int CompressInto(int plain_fd, int packed_fd, int how, int check) {
    int status = how == kOutputLzw ? CompressLzw(plain_fd, packed_fd) : CompressGzip(plain_fd, packed_fd);
    if (status == XpmSuccess && check) return CompareDecoded(packed_fd, plain_fd);
    if (close(packed_fd) != 0 && status == XpmSuccess && errno != EINTR) status = XpmOpenFailed;
    return status;
}
