// SPDX-License-Identifier: MIT
// Names libXpm's reader treats as compressed: gzip data inflated with zlib,
// anything else handed to /bin/gzip as libXpm does, and the name.Z / name.gz
// fallback for a missing name.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include "libxpm.h"
#include "query/query.h"

// Opens path as libXpm does: the name itself, else name.Z, else name.gz.
// *ext is set to the extension that decides decompression (NULL for none).
static int OpenLikeLibXpm(const char *path, int *fd_out, const char **ext) {
    int fd = OpenFileForReading(path);
    if (fd >= 0) {
        *fd_out = fd;
        *ext = strrchr(path, '.');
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
            *ext = suffix;
            status = XpmSuccess;
            break;
        }
    }
    free(alt);
    return status;
}

// Looks without moving the read position, which stays at the start for
// whichever decoder takes the file.
static int IsGzipMagic(int fd) {
    unsigned char start[2];
    return pread(fd, start, 2, 0) == 2 && start[0] == 0x1f && start[1] == 0x8b;
}

// Hands the file, from its first byte, to /bin/gzip, which is what libXpm runs
// for both compressed extensions; skip bytes of its output are dropped.
static int StartFromDecompressor(InputStream *in, int fd, uint64_t skip) {
    int out_fd;
    long child;
    int status = StartDecompressor(fd, &out_fd, &child);
    CloseFile(fd);
    if (status != XpmSuccess) return status;
    in->kind = kInputDecompressor;
    in->fd = out_fd;
    in->child = child;
    in->skip = skip;
    return XpmSuccess;
}

// gzip data goes through zlib; anything else under a compressed name (LZW
// ".Z" data, pack, or garbage) goes to gzip itself, so the bytes seen are
// the ones libXpm sees.
static int OpenCompressed(InputStream *in, int fd) {
    in->buf = (unsigned char *)malloc(kInputChunk);
    if (!in->buf) {
        CloseFile(fd);
        return XpmNoMemory;
    }
    if (!IsGzipMagic(fd)) return StartFromDecompressor(in, fd, 0);
    in->kind = kInputGzip;
    in->fd = fd;
    in->inbuf = (unsigned char *)malloc(kInputChunk);
    in->zlib = (z_stream *)calloc(1, sizeof(z_stream));
    if (!in->inbuf || !in->zlib) return XpmNoMemory;
    // 16 + MAX_WBITS: gzip framing only, so that non-gzip bytes are never
    // passed through as if they were plain text.
    int rc = inflateInit2(in->zlib, 16 + MAX_WBITS);
    if (rc != Z_OK) {
        free(in->zlib);
        in->zlib = nullptr;
        return rc == Z_MEM_ERROR ? XpmNoMemory : XpmOpenFailed;
    }
    return XpmSuccess;
}

// Where zlib and gzip part ways: gzip goes on through damage that zlib
// refuses (it writes zeros for a distance reaching back before the start of
// the data) and decodes members in other formats. The stream then restarts
// from the file's start in gzip itself, past the bytes already delivered.
static long FallBackToDecompressor(InputStream *in) {
    inflateEnd(in->zlib);
    free(in->zlib);
    in->zlib = nullptr;
    int fd = in->fd;
    in->fd = -1;
    if (lseek(fd, 0, SEEK_SET) != 0) {
        CloseFile(fd);
        return -1;
    }
    int status = StartFromDecompressor(in, fd, in->delivered);
    if (status != XpmSuccess) {
        in->failure = status;
        return -1;
    }
    return 0;
}

// Inflates into in->buf, crossing into a following gzip member as gzip does;
// trailing bytes that are not a member end the data. -1 when the stream
// moved to the decompressor or failed, else the byte count (0 at the end).
static long InflateSome(InputStream *in) {
    z_stream *z = in->zlib;
    for (;;) {
        if (z->avail_in == 0) {
            long n = ReadFromFile(in->fd, in->inbuf, kInputChunk);
            if (n <= 0) return 0;
            z->next_in = in->inbuf;
            z->avail_in = (uInt)n;
        }
        z->next_out = in->buf;
        z->avail_out = (uInt)kInputChunk;
        int rc = inflate(z, Z_NO_FLUSH);
        long produced = (long)(kInputChunk - z->avail_out);
        if (rc == Z_MEM_ERROR) {
            in->failure = XpmNoMemory;
            return -1;
        }
        if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) return FallBackToDecompressor(in);
        if (rc == Z_STREAM_END) {
            if (z->avail_in == 0) {
                long n = ReadFromFile(in->fd, in->inbuf, kInputChunk);
                if (n > 0) {
                    z->next_in = in->inbuf;
                    z->avail_in = (uInt)n;
                }
            }
            if (z->avail_in >= 1 && z->next_in[0] == 0x1f && inflateReset(z) == Z_OK) {
                if (produced) return produced;
                continue;
            }
            // Not another member: gzip stops here too (trailing garbage).
            in->at_end = produced == 0;
            z->avail_in = 0;
            CloseFile(in->fd);
            in->fd = -1;
            return produced;
        }
        if (produced) return produced;
        if (rc != Z_OK) return 0;
    }
}

// Drops the first in->skip bytes of the decompressor's output.
static int SkipDecompressedBytes(InputStream *in) {
    while (in->skip > 0) {
        size_t want = in->skip < kInputChunk ? (size_t)in->skip : kInputChunk;
        long n = ReadFromFile(in->fd, in->buf, want);
        if (n <= 0) return 0;
        in->skip -= (uint64_t)n;
    }
    return 1;
}

int OpenNamedInput(const char *path, InputStream *in) {
    int fd = -1;
    const char *ext = nullptr;
    int status = OpenLikeLibXpm(path, &fd, &ext);
    if (status != XpmSuccess) return status;
    if (ext && (strcmp(ext, ".Z") == 0 || strcmp(ext, ".gz") == 0)) return OpenCompressed(in, fd);
    in->kind = kInputFile;
    in->fd = fd;
    return XpmSuccess;
}

long ReadCompressedInput(InputStream *in) {
    if (in->kind == kInputGzip) {
        if (in->fd < 0) return 0;
        long n = InflateSome(in);
        if (in->kind != kInputDecompressor) return n;
    }
    if (in->fd < 0 || !SkipDecompressedBytes(in)) return -1;
    return ReadFromFile(in->fd, in->buf, kInputChunk);
}

void CloseCompressedInput(InputStream *in) {
    if (in->zlib) {
        inflateEnd(in->zlib);
        free(in->zlib);
        in->zlib = nullptr;
    }
    if (in->kind == kInputDecompressor) {
        StopDecompressor(in->fd, in->child);
        in->fd = -1;
    } else if (in->kind == kInputGzip && in->fd >= 0) {
        CloseFile(in->fd);
        in->fd = -1;
    }
    free(in->inbuf);
    in->inbuf = nullptr;
}
