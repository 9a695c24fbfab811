// SPDX-License-Identifier: MIT
// Waiting for libXpm's compressor, a process the module cannot wait for
// (it is not the caller's child): its last close of the file is the moment
// the file is complete, and a momentary read lease, which Linux grants only
// while no one has the file open for writing, tells that moment.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include "query/query.h"
#include "save/save.h"

// 0 when no process has path open for writing any more, 1 while one does,
// -1 when that cannot be told here. Only for a file in the save's private
// folder: the look takes a lease for an instant, and a lease broken by
// someone opening the file meanwhile would signal the host. The lease is
// given back at once.
static int FileHasWriters(const char *path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    int result = -1;
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        result = 0;
        (void)fcntl(fd, F_SETLEASE, F_UNLCK);
    } else if (errno == EAGAIN) {
        result = 1;
    }
    close(fd);
    return result;
}

// A signal does not cut the sleep short.
static void SleepMilliseconds(int ms) {
    struct timespec left = {ms / 1000, (long)(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

enum Decoded {
    kDecodedAll,    // exactly the expected bytes, and the data ends there
    kDecodedPart,   // fewer so far: the compressor may not be done
    kDecodedWrong,  // damaged, or more or other than libXpm wrote
};

static const size_t kChunk = 65536;

// What a count of decoded bytes says when the data ended there.
static Decoded Compare(uint64_t produced, uint64_t expected) {
    if (produced == expected) return kDecodedAll;
    return produced < expected ? kDecodedPart : kDecodedWrong;
}

// Inflates the gzip member in fd, counting what it gives: zlib checks the
// trailer's CRC and size itself when it reaches the member's end.
static int InflateCount(int fd, unsigned char *in, unsigned char *out, uint64_t expected, Decoded *result) {
    z_stream z;
    memset(&z, 0, sizeof z);
    int rc = inflateInit2(&z, 16 + MAX_WBITS);
    if (rc != Z_OK) return rc == Z_MEM_ERROR ? XpmNoMemory : XpmOpenFailed;
    uint64_t produced = 0;
    int status = XpmSuccess;
    *result = kDecodedPart;
    while (rc != Z_STREAM_END) {
        if (z.avail_in == 0) {
            long n = ReadFromFile(fd, in, kChunk);
            if (n <= 0) {
                if (n < 0) status = XpmOpenFailed;
                break;
            }
            z.next_in = in;
            z.avail_in = (uInt)n;
        }
        z.next_out = out;
        z.avail_out = (uInt)kChunk;
        rc = inflate(&z, Z_NO_FLUSH);
        produced += kChunk - z.avail_out;
        if (rc == Z_MEM_ERROR) status = XpmNoMemory;
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) break;
    }
    if (rc == Z_STREAM_END) {
        // gzip writes nothing after its one member.
        int trailing = z.avail_in > 0 || ReadFromFile(fd, in, 1) != 0;
        *result = trailing ? kDecodedWrong : Compare(produced, expected);
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        *result = kDecodedWrong;
    } else {
        *result = produced > expected ? kDecodedWrong : kDecodedPart;
    }
    inflateEnd(&z);
    return status;
}

// LZW (".Z") data has no check of its own: gzip decodes it, the length is
// all there is to compare.
static int DecompressorCount(int fd, unsigned char *out, uint64_t expected, Decoded *result) {
    int out_fd;
    long child;
    int status = StartDecompressor(fd, &out_fd, &child);
    if (status != XpmSuccess) return status;
    uint64_t produced = 0;
    long n;
    while ((n = ReadFromFile(out_fd, out, kChunk)) > 0) produced += (uint64_t)n;
    StopDecompressor(out_fd, child);
    if (n < 0) return XpmOpenFailed;
    *result = Compare(produced, expected);
    return XpmSuccess;
}

// Decodes the compressed file at path against expected bytes of text.
// XpmSuccess with *result set, XpmOpenFailed or XpmNoMemory.
static int Decode(const char *path, uint64_t expected, Decoded *result) {
    size_t len = strlen(path);
    const int gzip = len > 3 && strcmp(path + len - 3, ".gz") == 0;
    int fd = OpenFileForReading(path);
    if (fd < 0) return XpmOpenFailed;
    unsigned char *in = (unsigned char *)malloc(kChunk);
    unsigned char *out = (unsigned char *)malloc(kChunk);
    int status = XpmNoMemory;
    if (in && out) {
        status =
            gzip ? InflateCount(fd, in, out, expected, result) : DecompressorCount(fd, out, expected, result);
    }
    free(in);
    free(out);
    CloseFile(fd);
    return status;
}

// The save's status once the compressor is done with path.
static int Verdict(const char *path, uint64_t expected) {
    Decoded decoded;
    int status = Decode(path, expected, &decoded);
    if (status != XpmSuccess) return status;
    return decoded == kDecodedAll ? XpmSuccess : XpmOpenFailed;
}

// The longest sleep between two looks at the file.
static const int kLongestLookMs = 64;

int WaitForCompressedFile(const char *path, const XpmImage *xpm, int private_file) {
    uint64_t size = 0;
    int regular = RegularFileSize(path, &size);
    if (regular <= 0) return regular < 0 ? XpmOpenFailed : XpmSuccess;
    const uint64_t expected = WrittenXpmLength(path, xpm);
    uint64_t last_size = UINT64_MAX;
    int look_ms = 1, quiet_ms = 0;
    for (;;) {
        const int writers = private_file ? FileHasWriters(path) : -1;
        if (writers == 0) return Verdict(path, expected);
        SleepMilliseconds(look_ms);
        if (RegularFileSize(path, &size) != 1) return XpmOpenFailed;
        if (size != last_size) {
            last_size = size;
            quiet_ms = 0;
        } else {
            quiet_ms += look_ms;
            // Only a complete file decides here: a part may still grow.
            if (writers < 0 || quiet_ms >= kQuietDecodeMs) {
                Decoded decoded;
                int status = Decode(path, expected, &decoded);
                if (status != XpmSuccess) return status;
                if (decoded == kDecodedAll) return XpmSuccess;
            }
            if (quiet_ms >= kCompressorStallMs) return XpmOpenFailed;
        }
        if (look_ms < kLongestLookMs) look_ms *= 2;
    }
}
