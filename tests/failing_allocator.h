// SPDX-License-Identifier: MIT
// An allocator for tests that makes one chosen heap allocation fail. It is
// linked into the test executable and replaces malloc, calloc, realloc,
// free, strdup and strndup for the whole process, so the module, libXpm,
// zlib and the C library's stdio all allocate through it.
#ifndef XPMPLUGIN_FAILING_ALLOCATOR_H
#define XPMPLUGIN_FAILING_ALLOCATOR_H

#ifdef __cplusplus
extern "C" {
#endif

struct AllocationCounts {
    unsigned long calls;  // allocation attempts since arming
    long live;            // blocks allocated minus blocks freed since arming
    int failed;           // 1 when the chosen attempt was made (and failed)
};

// Starts counting on the calling thread; the fail_at-th attempt from now on
// (1 = the next one) returns NULL. 0 only counts.
void FailingAllocatorArm(unsigned long fail_at);

// Stops counting and failing; returns what happened since arming.
struct AllocationCounts FailingAllocatorDisarm(void);

#ifdef __cplusplus
}
#endif

#endif
