// SPDX-License-Identifier: MIT
// Huge-page advice for the writing conversion's large blocks: the kernel's
// own record of each mapping (/proc/self/smaps, flag "hg") shows which pages
// were marked. Only whole 2 MiB pages inside the block may be; the heap
// memory around it keeps its backing.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <string>

#include "write/write_conversion.h"

namespace {

const uintptr_t kHugePage = (uintptr_t)2 << 20;

// The VmFlags line of the mapping that holds address, or "" when none does.
std::string FlagsAt(uintptr_t address) {
    FILE *maps = fopen("/proc/self/smaps", "r");
    if (!maps) return "";
    char line[512];
    bool inside = false;
    std::string flags;
    while (fgets(line, sizeof line, maps)) {
        unsigned long start = 0, end = 0;
        if (sscanf(line, "%lx-%lx ", &start, &end) == 2) {
            inside = address >= start && address < end;
        } else if (inside && strncmp(line, "VmFlags:", 8) == 0) {
            flags = line + 8;
            break;
        }
    }
    fclose(maps);
    return flags;
}

bool Marked(uintptr_t address) {
    return FlagsAt(address).find(" hg") != std::string::npos;
}

// Whether this kernel takes the advice at all (it refuses it without
// transparent huge pages).
bool KernelHasHugePages() {
    void *probe = mmap(nullptr, 2 * kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) return false;
    bool ok = madvise(probe, 2 * kHugePage, MADV_HUGEPAGE) == 0;
    munmap(probe, 2 * kHugePage);
    return ok;
}

TEST(HugePagesTest, MarksTheWholeHugePagesInsideALargeBlockOnly) {
    if (!KernelHasHugePages()) GTEST_SKIP() << "no transparent huge pages in this kernel";
    const size_t size = 9 * kHugePage + 12345;
    unsigned char *block = (unsigned char *)malloc(size);
    ASSERT_NE(block, nullptr);
    const uintptr_t begin = (uintptr_t)block, end = begin + size;
    const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t last = (end & ~(kHugePage - 1)) - 1;
    ASSERT_LT(first, last);
    EXPECT_FALSE(Marked(first)) << "marked before the advice";

    RequestHugePages(block, size);
    EXPECT_TRUE(Marked(first));
    EXPECT_TRUE(Marked(first + 3 * kHugePage + 4096));
    EXPECT_TRUE(Marked(last));
    if (first != begin) {
        EXPECT_FALSE(Marked(first - 1)) << "memory before the first huge page marked";
    }
    if (last + 1 != end) {
        EXPECT_FALSE(Marked(last + 1)) << "memory after the last huge page marked";
    }

    // The block is an ordinary heap block: written, read back, released.
    for (size_t k = 0; k < size; k += 4096) block[k] = (unsigned char)(k >> 12);
    for (size_t k = 0; k < size; k += 4096) ASSERT_EQ(block[k], (unsigned char)(k >> 12)) << k;
    free(block);
}

TEST(HugePagesTest, LeavesABlockWithoutAWholeHugePageAlone) {
    if (!KernelHasHugePages()) GTEST_SKIP() << "no transparent huge pages in this kernel";
    const size_t size = kHugePage - 4096;
    unsigned char *block = (unsigned char *)malloc(size);
    ASSERT_NE(block, nullptr);
    RequestHugePages(block, size);
    EXPECT_FALSE(Marked((uintptr_t)block));
    EXPECT_FALSE(Marked((uintptr_t)block + size - 1));
    free(block);
}

}  // namespace
