/* SPDX-License-Identifier: MIT */
/* Heap accounting for xpm_memory: replaces the process's malloc family with
 * counting wrappers over glibc's own allocator, so that the bytes in use and
 * their peak can be read around a single call (libXpm's allocations
 * included). Each block counts as glibc's chunk: its usable size plus the
 * 8-byte header. Single-threaded use only. */
#include <malloc.h>
#include <stddef.h>

#include "heap_count.h"

extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *block, size_t size);
extern void *__libc_memalign(size_t alignment, size_t size);
extern void __libc_free(void *block);

/* The build hides symbols by default; these must reach libXpm as well. */
#define EXPORTED __attribute__((visibility("default")))

static size_t in_use;
static size_t peak;

static size_t ChunkSize(void *block) {
    return block ? malloc_usable_size(block) + 8 : 0;
}

static void *Counted(void *block) {
    in_use += ChunkSize(block);
    if (in_use > peak) peak = in_use;
    return block;
}

EXPORTED void *malloc(size_t size) {
    return Counted(__libc_malloc(size));
}

EXPORTED void *calloc(size_t count, size_t size) {
    return Counted(__libc_calloc(count, size));
}

EXPORTED void *memalign(size_t alignment, size_t size) {
    return Counted(__libc_memalign(alignment, size));
}

EXPORTED void *aligned_alloc(size_t alignment, size_t size) {
    return Counted(__libc_memalign(alignment, size));
}

EXPORTED int posix_memalign(void **out, size_t alignment, size_t size) {
    void *block = __libc_memalign(alignment, size);
    if (!block) return 12; /* ENOMEM */
    *out = Counted(block);
    return 0;
}

EXPORTED void *realloc(void *block, size_t size) {
    size_t old = ChunkSize(block);
    void *moved = __libc_realloc(block, size);
    if (moved == NULL && size != 0) return NULL;
    in_use -= old;
    return Counted(moved);
}

EXPORTED void free(void *block) {
    in_use -= ChunkSize(block);
    __libc_free(block);
}

size_t HeapInUse(void) {
    return in_use;
}

size_t HeapPeak(void) {
    return peak;
}

void HeapResetPeak(void) {
    peak = in_use;
}
