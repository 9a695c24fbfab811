// SPDX-License-Identifier: MIT
// How much memory the machine can give this process at the most: what a
// file's header is judged by when reading it runs out of memory.
#ifndef XPMCONV_MEMORY_SIZE_H
#define XPMCONV_MEMORY_SIZE_H

#include <stdint.h>

// The smaller of the machine's physical memory and the process's address
// space, in bytes; 0 when the system does not tell.
uint64_t MemoryCeiling();

#endif
