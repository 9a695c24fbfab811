// SPDX-License-Identifier: MIT
// The processors this process may run on: its affinity mask, which a
// container or taskset narrows, before the count of the machine's.
#include <sched.h>
#include <unistd.h>

#include "worker_threads.h"

unsigned ProcessorCount() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return (unsigned)CPU_COUNT(&allowed);
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? (unsigned)online : 1;
}
