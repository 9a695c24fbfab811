// SPDX-License-Identifier: MIT
#include <malloc.h>

#include "heap_state.h"

// Sets two glibc malloc limits that last until the process exits.
bool KeepHeapMapped() {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, -1);
    return true;
}
