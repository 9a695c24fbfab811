#include "plugin/input_stream.h"

#include <X11/xpm.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "plugin/decompressor.h"
#include "plugin/file_access.h"

// Small on purpose: the header query stops at the values line, normally within
// the first few hundred bytes, and must cost the same for any file size.
static const size_t kChunk = 4096;

static void ResetStream(InputStream *in) {
    memset(in, 0, sizeof *in);
    in->fd = -1;
}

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

static int IsGzipMagic(int fd) { return FileStartsWith(fd, 0x1f, 0x8b); }

// gzip data goes through zlib; anything else under a compressed name (LZW
// ".Z" data, pack, or garbage) goes to gzip itself, which is what libXpm
// runs for both extensions, so the bytes seen are the same.
static int OpenCompressed(InputStream *in, int fd) {
    in->buf = (unsigned char *)malloc(kChunk);
    if (!in->buf) {
        CloseFile(fd);
        return XpmNoMemory;
    }
    if (!IsGzipMagic(fd)) {
        int out_fd;
        long child;
        int started = StartDecompressor(fd, &out_fd, &child);
        CloseFile(fd);
        if (!started) return XpmOpenFailed;
        in->kind = kInputDecompressor;
        in->fd = out_fd;
        in->child = child;
        return XpmSuccess;
    }
    in->kind = kInputGzip;
    in->fd = fd;
    in->inbuf = (unsigned char *)malloc(kChunk);
    in->zlib = (z_stream *)calloc(1, sizeof(z_stream));
    if (!in->inbuf || !in->zlib) return XpmNoMemory;
    // 16 + MAX_WBITS: gzip framing only, so that non-gzip bytes are never
    // passed through as if they were plain text.
    if (inflateInit2(in->zlib, 16 + MAX_WBITS) != Z_OK) {
        free(in->zlib);
        in->zlib = nullptr;
        return XpmNoMemory;
    }
    return XpmSuccess;
}

int OpenInputStream(const char *path, InputStream *in) {
    ResetStream(in);
    if (!path) {
        in->kind = kInputStdin;
        return XpmSuccess;
    }
    int fd = -1;
    const char *ext = nullptr;
    int status = OpenLikeLibXpm(path, &fd, &ext);
    if (status != XpmSuccess) return status;
    if (ext && (strcmp(ext, ".Z") == 0 || strcmp(ext, ".gz") == 0)) {
        status = OpenCompressed(in, fd);
        if (status != XpmSuccess) CloseInputStream(in);
        return status;
    }
    in->kind = kInputFile;
    in->fd = fd;
    in->buf = (unsigned char *)malloc(kChunk);
    if (!in->buf) {
        CloseInputStream(in);
        return XpmNoMemory;
    }
    return XpmSuccess;
}

// Inflates into in->buf, crossing into a following gzip member as gzip does;
// trailing bytes that do not start a member end the data.
static size_t InflateSome(InputStream *in) {
    z_stream *z = in->zlib;
    for (;;) {
        if (z->avail_in == 0) {
            long n = ReadFromFile(in->fd, in->inbuf, kChunk);
            if (n <= 0) return 0;
            z->next_in = in->inbuf;
            z->avail_in = (uInt)n;
        }
        z->next_out = in->buf;
        z->avail_out = (uInt)kChunk;
        int rc = inflate(z, Z_NO_FLUSH);
        size_t produced = kChunk - z->avail_out;
        if (rc == Z_STREAM_END) {
            if (z->avail_in == 0) {
                long n = ReadFromFile(in->fd, in->inbuf, kChunk);
                if (n > 0) {
                    z->next_in = in->inbuf;
                    z->avail_in = (uInt)n;
                }
            }
            if (z->avail_in >= 1 && z->next_in[0] == 0x1f && inflateReset(z) == Z_OK) {
                if (produced) return produced;
                continue;
            }
            in->at_end = produced == 0;
            z->avail_in = 0;
            CloseFile(in->fd);
            in->fd = -1;
            return produced;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) return produced;
        if (produced) return produced;
        if (rc == Z_BUF_ERROR && z->avail_in != 0) return 0;
    }
}

static int Refill(InputStream *in) {
    long n = 0;
    switch (in->kind) {
    case kInputStdin:
        return getc(stdin);
    case kInputFile:
    case kInputDecompressor:
        n = in->fd >= 0 ? ReadFromFile(in->fd, in->buf, kChunk) : 0;
        break;
    case kInputGzip:
        n = in->fd >= 0 ? (long)InflateSome(in) : 0;
        break;
    }
    if (n <= 0) return -1;
    in->pos = 1;
    in->len = (size_t)n;
    return in->buf[0];
}

int InputGetc(InputStream *in) {
    if (in->pushed > 0) return in->pushback[--in->pushed];
    if (in->pos < in->len) return in->buf[in->pos++];
    if (in->at_end) return -1;
    int c = Refill(in);
    if (c < 0) in->at_end = 1;
    return c;
}

void InputUngetc(InputStream *in, int c) {
    if (c == -1 || in->pushed == (int)(sizeof in->pushback / sizeof in->pushback[0])) return;
    in->pushback[in->pushed++] = c & 0xff;
}

void CloseInputStream(InputStream *in) {
    if (in->zlib) {
        inflateEnd(in->zlib);
        free(in->zlib);
    }
    if (in->kind == kInputDecompressor) {
        StopDecompressor(in->fd, in->child);
    } else if (in->kind != kInputStdin && in->fd >= 0) {
        CloseFile(in->fd);
    }
    free(in->inbuf);
    free(in->buf);
    ResetStream(in);
}
