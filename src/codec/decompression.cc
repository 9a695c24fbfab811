// SPDX-License-Identifier: MIT
// A compressed file read as its decompressed bytes, the way gzip -d reads
// it: gzip members (inflated by zlib) one after another, and compress's LZW
// data, which runs to the end of the file, on its own or after gzip
// members. What follows the last member and begins no other is ignored, as
// gzip ignores it.
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "codec/decompression.h"
#include "codec/formats.h"
#include "files/files.h"
#include "libxpm.h"

namespace {

// Large enough that the system call per chunk is nothing beside inflating
// it, small enough for the header query, which needs the first few hundred
// bytes only.
const size_t kCompressedChunk = 16384;

enum Member {
    kMemberNone,  // between members: the next bytes decide
    kMemberGzip,
    kMemberLzw,
    kMemberDone,  // the data has ended (or failed)
};

}  // namespace

struct Decompression {
    int fd;
    Member member;
    int members_seen;
    z_stream zlib;
    int zlib_ready;
    LzwDecoder *lzw;
    unsigned char *in;
    size_t in_pos, in_len;
    int in_ended;
};

// Reads more of the file behind what is left: 1 when bytes came, 0 at the
// end, -1 on a read error.
static int Refill(Decompression *d) {
    if (d->in_ended) return 0;
    if (d->in_pos > 0) {
        memmove(d->in, d->in + d->in_pos, d->in_len - d->in_pos);
        d->in_len -= d->in_pos;
        d->in_pos = 0;
    }
    long n = ReadFromFile(d->fd, d->in + d->in_len, kCompressedChunk - d->in_len);
    if (n < 0) return -1;
    if (n == 0) {
        d->in_ended = 1;
        return 0;
    }
    d->in_len += (size_t)n;
    return 1;
}

int StartDecompression(int fd, Decompression **result) {
    Decompression *d = (Decompression *)calloc(1, sizeof(Decompression));
    unsigned char *in = (unsigned char *)malloc(kCompressedChunk);
    if (!d || !in) {
        free(d);
        free(in);
        CloseFile(fd);
        return XpmNoMemory;
    }
    d->fd = fd;
    d->in = in;
    d->member = kMemberNone;
    *result = d;
    return XpmSuccess;
}

void EndDecompression(Decompression *d) {
    if (!d) return;
    if (d->zlib_ready) inflateEnd(&d->zlib);
    FreeLzwDecoder(d->lzw);
    free(d->in);
    if (d->fd >= 0) CloseFile(d->fd);
    free(d);
}

// Looks at the bytes where a member may begin and sets d->member. XpmSuccess,
// or the status that ends the data.
static int ChooseMember(Decompression *d) {
    while (d->in_len - d->in_pos < 2) {
        int got = Refill(d);
        if (got < 0) return XpmOpenFailed;
        if (got == 0) break;
    }
    const size_t left = d->in_len - d->in_pos;
    const unsigned char *p = d->in + d->in_pos;
    const int magic = left >= 2 && p[0] == kCompressedMagic ? p[1] : -1;
    if (magic == kGzipMagic) {
        if (!d->zlib_ready) {
            // 16 + MAX_WBITS: gzip framing only, its CRC and length checked.
            int rc = inflateInit2(&d->zlib, 16 + MAX_WBITS);
            if (rc != Z_OK) return rc == Z_MEM_ERROR ? XpmNoMemory : XpmOpenFailed;
            d->zlib_ready = 1;
        } else if (inflateReset(&d->zlib) != Z_OK) {
            return XpmOpenFailed;
        }
        d->member = kMemberGzip;
    } else if (magic == kLzwMagic) {
        d->lzw = NewLzwDecoder();
        if (!d->lzw) return XpmNoMemory;
        d->member = kMemberLzw;
    } else if (d->members_seen == 0 || magic == kPackMagic || magic == kOldGzipMagic || magic == kLzhMagic) {
        // Not compressed data at all (gzip -d gives nothing for it), or
        // pack, old gzip and LZH members after others, which gzip decodes
        // and this module does not: refused rather than cut short.
        return XpmFileInvalid;
    } else {
        d->member = kMemberDone;
        return XpmSuccess;
    }
    d->members_seen++;
    return XpmSuccess;
}

// Inflates into dst: the count (0 when the member ended with nothing more),
// or -1 with *failure set.
static long InflateSome(Decompression *d, unsigned char *dst, size_t size, int *failure) {
    z_stream *z = &d->zlib;
    // zlib counts in uInt.
    const size_t room = size < (size_t)UINT32_MAX ? size : (size_t)UINT32_MAX;
    for (;;) {
        if (d->in_pos == d->in_len) {
            int got = Refill(d);
            if (got < 0) {
                *failure = XpmOpenFailed;
                return -1;
            }
            if (got == 0) {
                *failure = XpmFileInvalid;  // cut short inside the member
                return -1;
            }
        }
        z->next_in = d->in + d->in_pos;
        z->avail_in = (uInt)(d->in_len - d->in_pos);
        z->next_out = dst;
        z->avail_out = (uInt)room;
        const size_t before = d->in_pos;
        int rc = inflate(z, Z_NO_FLUSH);
        d->in_pos = d->in_len - z->avail_in;
        const long produced = (long)(room - z->avail_out);
        // zlib moves on with input and room to spare, or says why not.
        if (rc == Z_BUF_ERROR && produced == 0 && d->in_pos == before) rc = Z_DATA_ERROR;
        if (rc == Z_STREAM_END) {
            d->member = kMemberNone;
            return produced;
        }
        if (rc == Z_MEM_ERROR) {
            *failure = XpmNoMemory;
            return -1;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            // Damaged: a bad code, CRC or length.
            *failure = XpmFileInvalid;
            return -1;
        }
        if (produced > 0) return produced;
    }
}

// Decodes LZW into dst: the count, 0 at the end of the file, or -1.
static long DecodeLzwSome(Decompression *d, unsigned char *dst, size_t size, int *failure) {
    unsigned char *out = dst;
    size_t out_room = size;
    for (;;) {
        const unsigned char *in = d->in + d->in_pos;
        size_t in_len = d->in_len - d->in_pos;
        int rc = LzwDecode(d->lzw, &in, &in_len, &out, &out_room);
        d->in_pos = d->in_len - in_len;
        if (rc == kLzwBadData) {
            *failure = XpmFileInvalid;
            return -1;
        }
        if (out != dst) return (long)(out - dst);
        int got = Refill(d);
        if (got < 0) {
            *failure = XpmOpenFailed;
            return -1;
        }
        if (got == 0) {
            if (!LzwDecodeComplete(d->lzw)) {
                *failure = XpmFileInvalid;
                return -1;
            }
            d->member = kMemberDone;
            return 0;
        }
    }
}

long Decompress(Decompression *d, unsigned char *dst, size_t size, int *failure) {
    if (size > (size_t)LONG_MAX) size = (size_t)LONG_MAX;
    for (;;) {
        long n = 0;
        switch (d->member) {
            case kMemberNone: {
                int status = ChooseMember(d);
                if (status != XpmSuccess) {
                    d->member = kMemberDone;
                    *failure = status;
                    return -1;
                }
                continue;
            }
            case kMemberGzip:
                n = InflateSome(d, dst, size, failure);
                break;
            case kMemberLzw:
                n = DecodeLzwSome(d, dst, size, failure);
                break;
            case kMemberDone:
                return 0;
        }
        if (n < 0) d->member = kMemberDone;
        if (n != 0) return n;
    }
}
