// SPDX-License-Identifier: MIT
// Windows backs heap blocks with 4 KiB pages; its large pages need the
// "lock pages in memory" privilege and an allocation of their own
// (VirtualAlloc with MEM_LARGE_PAGES), which libXpm's free() could not
// release. There is nothing to ask for.
#include "write/write_conversion.h"

void RequestHugePages(void *block, size_t size) {
    (void)block;
    (void)size;
}
