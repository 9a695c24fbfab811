/* SPDX-License-Identifier: MIT */
// See failing_allocator.h. The real functions are found with
// dlsym(RTLD_NEXT), which under AddressSanitizer or ThreadSanitizer yields
// the sanitizer's allocator and otherwise the C library's, so the same
// replacement works in every build of the tests.
#define _GNU_SOURCE
#include "failing_allocator.h"

#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

typedef void *(*MallocFn)(size_t);
typedef void *(*CallocFn)(size_t, size_t);
typedef void *(*ReallocFn)(void *, size_t);
typedef void (*FreeFn)(void *);

static MallocFn real_malloc;
static CallocFn real_calloc;
static ReallocFn real_realloc;
static FreeFn real_free;

// dlsym may itself allocate before the real functions are known; those few
// blocks come from here and are never released.
static _Alignas(16) unsigned char bootstrap[65536];
static size_t bootstrap_used;
static int resolving;

// Counting is per thread, so that only the armed call is observed.
static __thread int armed;
static __thread unsigned long fail_at;
static __thread struct AllocationCounts counts;

static int InBootstrap(const void *p) {
    return (const unsigned char *)p >= bootstrap && (const unsigned char *)p < bootstrap + sizeof bootstrap;
}

static void *BootstrapAlloc(size_t size) {
    size_t rounded = (size + 15) & ~(size_t)15;
    if (rounded < size || rounded > sizeof bootstrap - bootstrap_used) return NULL;
    void *p = bootstrap + bootstrap_used;
    bootstrap_used += rounded;
    return p;  // static storage: already zero
}

static void Resolve(void) {
    if (real_free || resolving) return;
    resolving = 1;
    real_malloc = (MallocFn)dlsym(RTLD_NEXT, "malloc");
    real_calloc = (CallocFn)dlsym(RTLD_NEXT, "calloc");
    real_realloc = (ReallocFn)dlsym(RTLD_NEXT, "realloc");
    real_free = (FreeFn)dlsym(RTLD_NEXT, "free");
    resolving = 0;
}

// 1 when this attempt is the one chosen to fail.
static int ShouldFail(void) {
    if (!armed) return 0;
    counts.calls++;
    if (fail_at != 0 && counts.calls == fail_at) {
        counts.failed = 1;
        return 1;
    }
    return 0;
}

static void CountAllocated(const void *p) {
    if (armed && p) counts.live++;
}

EXPORT void *malloc(size_t size) {
    Resolve();
    if (!real_malloc) return BootstrapAlloc(size);
    if (ShouldFail()) return NULL;
    void *p = real_malloc(size);
    CountAllocated(p);
    return p;
}

EXPORT void *calloc(size_t n, size_t size) {
    Resolve();
    if (!real_calloc) {
        if (size != 0 && n > SIZE_MAX / size) return NULL;
        return BootstrapAlloc(n * size);
    }
    if (ShouldFail()) return NULL;
    void *p = real_calloc(n, size);
    CountAllocated(p);
    return p;
}

EXPORT void free(void *p) {
    if (!p || InBootstrap(p)) return;
    Resolve();
    if (armed) counts.live--;
    real_free(p);
}

EXPORT void *realloc(void *p, size_t size) {
    Resolve();
    if (!p) return malloc(size);
    if (InBootstrap(p)) {
        size_t available = (size_t)(bootstrap + sizeof bootstrap - (unsigned char *)p);
        void *q = malloc(size);
        if (q) memcpy(q, p, size < available ? size : available);
        return q;
    }
    if (size == 0) {
        free(p);
        return NULL;
    }
    if (ShouldFail()) return NULL;
    return real_realloc(p, size);
}

EXPORT char *strdup(const char *s) {
    size_t n = strlen(s) + 1;
    char *p = (char *)malloc(n);
    if (p) memcpy(p, s, n);
    return p;
}

EXPORT char *strndup(const char *s, size_t limit) {
    size_t n = strnlen(s, limit);
    char *p = (char *)malloc(n + 1);
    if (p) {
        memcpy(p, s, n);
        p[n] = '\0';
    }
    return p;
}

void FailingAllocatorArm(unsigned long n) {
    Resolve();
    counts.calls = 0;
    counts.live = 0;
    counts.failed = 0;
    fail_at = n;
    armed = 1;
}

struct AllocationCounts FailingAllocatorDisarm(void) {
    armed = 0;
    return counts;
}
