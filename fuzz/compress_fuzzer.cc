// SPDX-License-Identifier: MIT
// Arbitrary bytes as the plain text of a compressed save, through the
// module's compressors and their check: byte 0 picks an allocation to fail
// (0: none), bit 0 of byte 1 the format (".gz" or ".Z"); the rest is the
// text. The save's compression must succeed, or fail with XpmNoMemory
// exactly when an allocation failed, and what it wrote must decode, through
// the module's reader, to the very text.
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "failing_allocator.h"
#include "fuzz_support.h"
#include "codec/decompression.h"
#include "files/files.h"
#include "libxpm.h"
#include "save/save.h"
#include "save/save_linux.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const unsigned long fail_at = data[0];
    const std::string dir = FuzzScratchDirectory();
    const std::string plain = dir + "/text_gz";
    const std::string packed = dir + ((data[1] & 1) ? "/text.Z" : "/text.gz");
    FUZZ_CHECK(FuzzWriteFile(plain.c_str(), data + 2, size - 2));
    unlink(packed.c_str());
    const int plain_fd = open(plain.c_str(), O_RDONLY);
    const int packed_fd = open(packed.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    FUZZ_CHECK(plain_fd >= 0 && packed_fd >= 0);

    FailingAllocatorArm(fail_at);
    const int status = CompressInto(plain_fd, packed_fd, OutputCompressionOf(packed.c_str()), 1);
    const AllocationCounts counts = FailingAllocatorDisarm();
    close(plain_fd);
    FUZZ_CHECK(counts.live == 0);
    if (counts.failed) {
        FUZZ_CHECK(status == XpmNoMemory);
        return 0;
    }
    FUZZ_CHECK(status == XpmSuccess);

    int fd = OpenFileForReading(packed.c_str());
    FUZZ_CHECK(fd >= 0);
    Decompression *d = nullptr;
    FUZZ_CHECK(StartDecompression(fd, &d) == XpmSuccess);
    std::string decoded;
    unsigned char chunk[4096];
    long n;
    int failure = 0;
    while ((n = Decompress(d, chunk, sizeof chunk, &failure)) > 0)
        decoded.append((const char *)chunk, (size_t)n);
    EndDecompression(d);
    FUZZ_CHECK(n == 0);
    FUZZ_CHECK(decoded.size() == size - 2 && memcmp(decoded.data(), data + 2, size - 2) == 0);
    return 0;
}
