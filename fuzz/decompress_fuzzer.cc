// SPDX-License-Identifier: MIT
// Arbitrary bytes as a compressed file, through the module's decoders: gzip
// members, LZW data, and whatever follows them. Byte 0 picks an allocation
// to fail (0: none), byte 1 how the output is taken (its room per call);
// the rest is the file. Oracles:
//  - a run with a failing allocation ends in XpmNoMemory (leaking nothing);
//  - the output does not depend on the room per call (up to a failure);
//  - LZW data decodes the same fed one byte at a time;
//  - what the module decodes without complaint, gzip -d (the program
//    libXpm ran) decodes to the very same bytes.
#include <string.h>

#include <string>

#include "failing_allocator.h"
#include "fuzz_support.h"
#include "codec/decompression.h"
#include "files/files.h"
#include "libxpm.h"

namespace {

struct Decoded {
    int status;  // XpmSuccess, or the failure
    std::string bytes;
    int allocation_failed;
};

Decoded DecodeFile(const char *path, size_t room, unsigned long fail_at) {
    Decoded result = {XpmSuccess, "", 0};
    unsigned char *chunk = (unsigned char *)malloc(room);
    FUZZ_CHECK(chunk != nullptr);
    int fd = OpenFileForReading(path);
    FUZZ_CHECK(fd >= 0);
    FailingAllocatorArm(fail_at);
    Decompression *d = nullptr;
    result.status = StartDecompression(fd, &d);
    // Only the decoder's own calls are counted; the result's string grows
    // outside.
    AllocationCounts counts = FailingAllocatorDisarm();
    int failed = counts.failed;
    unsigned long seen = counts.calls;
    while (result.status == XpmSuccess) {
        FailingAllocatorArm(fail_at > seen ? fail_at - seen : 0);
        int failure = 0;
        long n = Decompress(d, chunk, room, &failure);
        counts = FailingAllocatorDisarm();
        failed |= counts.failed;
        seen += counts.calls;
        if (n < 0) result.status = failure;
        if (n <= 0) break;
        result.bytes.append((const char *)chunk, (size_t)n);
    }
    EndDecompression(d);
    free(chunk);
    result.allocation_failed = failed;
    return result;
}

// Equal bytes from a decoding that succeeded; from one that failed, what
// came before the failure depends on how much room each call had.
bool OneIsPrefix(const std::string &a, const std::string &b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    return a.compare(0, n, b, 0, n) == 0;
}

bool SameOrPrefix(const Decoded &a, const Decoded &b) {
    return a.status == XpmSuccess ? a.bytes == b.bytes : OneIsPrefix(a.bytes, b.bytes);
}

// The LZW decoder alone, one byte in and a little room out at a time.
std::string LzwByteByByte(const uint8_t *data, size_t size, int *bad) {
    std::string out;
    *bad = 0;
    LzwDecoder *d = NewLzwDecoder();
    FUZZ_CHECK(d != nullptr);
    for (size_t i = 0; i < size && !*bad; i++) {
        const unsigned char *in = data + i;
        size_t in_len = 1;
        int rc;
        do {
            unsigned char room[3];
            unsigned char *o = room;
            size_t left = sizeof room;
            rc = LzwDecode(d, &in, &in_len, &o, &left);
            out.append((const char *)room, (size_t)(o - room));
            if (rc == kLzwBadData) *bad = 1;
        } while (rc == kLzwOutputFull);
    }
    if (!*bad && !LzwDecodeComplete(d)) *bad = 1;
    FreeLzwDecoder(d);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const unsigned long fail_at = data[0];
    const size_t room = 1 + (size_t)data[1] * 97;
    const uint8_t *file = data + 2;
    const size_t file_size = size - 2;
    const std::string path = std::string(FuzzScratchDirectory()) + "/packed";
    FUZZ_CHECK(FuzzWriteFile(path.c_str(), file, file_size));

    const Decoded clean = DecodeFile(path.c_str(), 65536, 0);
    FUZZ_CHECK(clean.status == XpmSuccess || clean.status == XpmFileInvalid);
    const Decoded split = DecodeFile(path.c_str(), room, 0);
    FUZZ_CHECK(split.status == clean.status && SameOrPrefix(split, clean));
    if (fail_at != 0) {
        const Decoded starved = DecodeFile(path.c_str(), room, fail_at);
        if (starved.allocation_failed) {
            FUZZ_CHECK(starved.status == XpmNoMemory);
        } else {
            FUZZ_CHECK(starved.status == clean.status && SameOrPrefix(starved, clean));
        }
    }
    if (file_size >= 2 && file[0] == 0x1f && file[1] == 0x9d) {
        int bad = 0;
        const std::string bytes = LzwByteByByte(file, file_size, &bad);
        FUZZ_CHECK(bad == (clean.status != XpmSuccess));
        FUZZ_CHECK(bad ? OneIsPrefix(bytes, clean.bytes) : bytes == clean.bytes);
    }
    if (clean.status == XpmSuccess) {
        const std::string unpacked = std::string(FuzzScratchDirectory()) + "/unpacked";
        if (FuzzGunzip(path.c_str(), unpacked.c_str())) {
            FILE *f = fopen(unpacked.c_str(), "rb");
            FUZZ_CHECK(f != nullptr);
            std::string by_gzip;
            char buf[65536];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0) by_gzip.append(buf, n);
            fclose(f);
            FUZZ_CHECK(by_gzip == clean.bytes);
        }
    }
    return 0;
}
