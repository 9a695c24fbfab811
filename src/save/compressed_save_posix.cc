// SPDX-License-Identifier: MIT
// A compressed save's last step: the plain text libXpm wrote is compressed
// into the file the save keeps, which is then read back through the
// module's own decoder and compared with the text byte for byte.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "libxpm.h"
#include "query/query.h"
#include "save/save.h"

namespace {

const size_t kCompareChunk = 65536;

// XpmSuccess when packed_fd, read from its start, decodes to exactly the
// bytes of plain_fd. Takes packed_fd.
int CompareDecoded(int packed_fd, int plain_fd) {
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

// Opens packed as the save needs it: a new file in the private folder, read
// and write; in place, as libXpm opens its output ("w": created or
// truncated), write only, as libXpm would.
int OpenPacked(const char *packed, int in_place) {
    const int flags = in_place ? O_WRONLY | O_CREAT | O_TRUNC : O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
    int fd;
    do {
        fd = open(packed, flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The check of a file written in place: a device or a pipe cannot be read
// back; a regular file that cannot be read by this process (a write-only
// target) is measured instead: it must hold what the compressor wrote.
int CheckInPlace(int packed_fd, int plain_fd, const char *packed) {
    struct stat st;
    if (fstat(packed_fd, &st) != 0) return XpmOpenFailed;
    if (!S_ISREG(st.st_mode)) return XpmSuccess;
    const off_t written = lseek(packed_fd, 0, SEEK_CUR);
    int reader = OpenFileForReading(packed);
    if (reader < 0) return written == st.st_size ? XpmSuccess : XpmOpenFailed;
    struct stat again;
    if (fstat(reader, &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino) {
        CloseFile(reader);
        return XpmOpenFailed;
    }
    return CompareDecoded(reader, plain_fd);
}

}  // namespace

char *PlainTextPath(const char *path) {
    char *plain = strdup(path);
    if (!plain) return nullptr;
    char *dot = strrchr(plain, '.');
    if (dot) *dot = '_';
    return plain;
}

int CompressSavedFile(const char *plain, const char *packed, int in_place) {
    const OutputCompression how = OutputCompressionOf(packed);
    int plain_fd = OpenFileForReading(plain);
    if (plain_fd < 0) return errno == ENOMEM ? XpmNoMemory : XpmOpenFailed;
    int packed_fd = OpenPacked(packed, in_place);
    if (packed_fd < 0) {
        CloseFile(plain_fd);
        return errno == ENOMEM ? XpmNoMemory : XpmOpenFailed;
    }
    int status = how == kOutputLzw ? CompressLzw(plain_fd, packed_fd) : CompressGzip(plain_fd, packed_fd);
    if (status == XpmSuccess && in_place) status = CheckInPlace(packed_fd, plain_fd, packed);
    if (in_place || status != XpmSuccess) {
        if (close(packed_fd) != 0 && status == XpmSuccess && errno != EINTR) status = XpmOpenFailed;
    } else {
        status = CompareDecoded(packed_fd, plain_fd);  // closes packed_fd
    }
    CloseFile(plain_fd);
    return status;
}

int MakePlainTextFolder(char **folder) {
    const char *base = getenv("TMPDIR");
    if (!base || base[0] != '/') base = "/tmp";
    static const char kPattern[] = "/.xpm-XXXXXX";
    const size_t len = strlen(base);
    *folder = (char *)malloc(len + sizeof kPattern);
    if (!*folder) return XpmNoMemory;
    memcpy(*folder, base, len);
    memcpy(*folder + len, kPattern, sizeof kPattern);
    if (mkdtemp(*folder)) return XpmSuccess;
    const int error = errno;
    free(*folder);
    *folder = nullptr;
    return error == ENOMEM ? XpmNoMemory : XpmOpenFailed;
}
