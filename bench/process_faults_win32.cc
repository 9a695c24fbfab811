// SPDX-License-Identifier: MIT
// Windows counts a process's page faults only together with those served
// from the file cache (GetProcessMemoryInfo), which are not the minor faults
// of a fresh block: the benchmarks report none.
#include "paired_parts.h"

long ProcessMinorFaults() {
    return 0;
}
