// SPDX-License-Identifier: MIT
#include <sys/resource.h>

#include "paired_parts.h"

// Returns a running total for the process, so callers subtract two readings.
long ProcessMinorFaults() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}
