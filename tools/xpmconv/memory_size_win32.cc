// SPDX-License-Identifier: MIT
// The physical memory and the process's user address space (2 GiB for a
// 32-bit program, 4 GiB when large-address aware under 64-bit Windows)
// through GlobalMemoryStatusEx.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "memory_size.h"

uint64_t MemoryCeiling() {
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return status.ullTotalPhys < status.ullTotalVirtual ? status.ullTotalPhys : status.ullTotalVirtual;
}
