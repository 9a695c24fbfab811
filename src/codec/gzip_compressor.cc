// SPDX-License-Identifier: MIT
// gzip output by zlib: one member, as gzip -c writes it (no name, no time).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <zlib.h>

#include "codec/compression.h"
#include "files/files.h"
#include "libxpm.h"

namespace {

const size_t kChunk = 65536;

// The smallest window that reaches back over the whole text, so that an
// icon does not set up (and fault in) the 256 KiB that the largest window
// and hash table take; the output is the same but for very long texts.
int WindowBitsFor(uint64_t size) {
    int bits = 9;
    while (bits < MAX_WBITS && ((uint64_t)1 << bits) < size + 262) bits++;
    return bits;
}

}  // namespace

int CompressGzip(int plain_fd, int packed_fd) {
    struct stat st;
    const uint64_t size = fstat(plain_fd, &st) == 0 && st.st_size > 0 ? (uint64_t)st.st_size : UINT64_MAX / 2;
    const int window_bits = WindowBitsFor(size);
    // zlib's default memory level, less for a small window.
    const int mem_level = window_bits - 7 < 8 ? window_bits - 7 : 8;
    const size_t chunk = size < kChunk ? (size_t)size + 64 : kChunk;
    unsigned char *in = (unsigned char *)malloc(chunk);
    unsigned char *out = (unsigned char *)malloc(chunk);
    z_stream z;
    memset(&z, 0, sizeof z);
    int status = in && out ? XpmSuccess : XpmNoMemory;
    if (status == XpmSuccess) {
        int rc = deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + window_bits, mem_level,
                              Z_DEFAULT_STRATEGY);
        if (rc != Z_OK) status = rc == Z_MEM_ERROR ? XpmNoMemory : XpmOpenFailed;
    }
    if (status != XpmSuccess) {
        free(in);
        free(out);
        return status;
    }
    int flush = Z_NO_FLUSH;
    while (status == XpmSuccess && flush != Z_FINISH) {
        long n = ReadFromFile(plain_fd, in, chunk);
        if (n < 0) {
            status = XpmOpenFailed;
            break;
        }
        flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = in;
        z.avail_in = (uInt)n;
        int rc;
        do {
            z.next_out = out;
            z.avail_out = (uInt)chunk;
            rc = deflate(&z, flush);
            if (rc == Z_STREAM_ERROR) {
                status = XpmOpenFailed;
                break;
            }
            if (!WriteToFile(packed_fd, out, chunk - z.avail_out)) {
                status = XpmOpenFailed;
                break;
            }
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    free(in);
    free(out);
    return status;
}
