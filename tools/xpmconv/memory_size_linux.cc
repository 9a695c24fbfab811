// SPDX-License-Identifier: MIT
// The physical memory through glibc's sysconf(_SC_PHYS_PAGES), which POSIX
// does not define; the address space is what size_t spans.
#include <stdint.h>
#include <unistd.h>

#include "memory_size.h"

uint64_t MemoryCeiling() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    uint64_t physical = (uint64_t)pages * (uint64_t)page_size;
    return physical < (uint64_t)SIZE_MAX ? physical : (uint64_t)SIZE_MAX;
}
