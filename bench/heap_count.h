// SPDX-License-Identifier: MIT
/* Bytes on the heap, counted by bench/heap_count.c (xpm_memory only). */
#ifndef XPMPLUGIN_BENCH_HEAP_COUNT_H
#define XPMPLUGIN_BENCH_HEAP_COUNT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes in use now. */
size_t HeapInUse(void);
/* The most bytes in use since the last HeapResetPeak. */
size_t HeapPeak(void);
/* Starts a new peak from the bytes in use now. */
void HeapResetPeak(void);

#ifdef __cplusplus
}
#endif

#endif
