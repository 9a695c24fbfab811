// SPDX-License-Identifier: MIT
#include <stdio.h>

#include "heap_state.h"

// Refuses the request, so SetUpHeap fails for "mallopt" on Windows.
bool KeepHeapMapped() {
    fprintf(stderr, "heap state mallopt: the C runtime's heap on Windows has no such settings\n");
    return false;
}
