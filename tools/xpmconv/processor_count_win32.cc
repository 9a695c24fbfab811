// SPDX-License-Identifier: MIT
// The processors this process may run on: its affinity mask before the
// count of the machine's.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "worker_threads.h"

unsigned ProcessorCount() {
    DWORD_PTR process_mask = 0, system_mask = 0;
    unsigned count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) {
        for (; process_mask; process_mask &= process_mask - 1) count++;
    }
    if (count > 0) return count;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return system.dwNumberOfProcessors > 0 ? (unsigned)system.dwNumberOfProcessors : 1;
}
