// SPDX-License-Identifier: MIT
// Transparent huge pages through madvise(MADV_HUGEPAGE): in the kernel's
// "madvise" mode (the common default) only ranges so marked get them, and a
// 2 MiB page is zeroed in one fault instead of 512. Only the 2 MiB-aligned
// pages that lie wholly inside the block are marked, so no neighbouring heap
// memory changes its backing. Where the block comes from pages already in
// use, the advice changes nothing.
#include <stdint.h>
#include <sys/mman.h>

#include "write/write_conversion.h"

namespace {

// The huge page size of x86 and of most arm64 kernels; where it is larger,
// the marked range still holds its huge pages but for those at the edges.
const uintptr_t kHugePage = (uintptr_t)2 << 20;

}  // namespace

void RequestHugePages(void *block, size_t size) {
    uintptr_t address = (uintptr_t)block;
    uintptr_t start = (address + kHugePage - 1) & ~(kHugePage - 1);
    uintptr_t end = (address + size) & ~(kHugePage - 1);
    if (end <= start) return;
    // The result is not needed: without huge pages the block works as it is.
    (void)madvise((char *)block + (start - address), end - start, MADV_HUGEPAGE);
}
