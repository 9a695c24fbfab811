// SPDX-License-Identifier: MIT
#include "paired_parts.h"

#include <chrono>

#include "libxpm.h"

// Times each part from a rotating start, stopping at the first failure: three parts with turn 4
// run as 1, 2, 0.
int RunPartsOnce(const std::vector<Part> &parts, size_t turn, double *seconds, long *faults) {
    for (size_t k = 0; k < parts.size(); ++k) {
        size_t i = (turn + k) % parts.size();
        long before = ProcessMinorFaults();
        auto start = std::chrono::steady_clock::now();
        int status = parts[i].run();
        auto stop = std::chrono::steady_clock::now();
        faults[i] = ProcessMinorFaults() - before;
        if (status != XpmSuccess) return (int)i;
        seconds[i] = std::chrono::duration<double>(stop - start).count();
        // Comes after both readings, so cleanup adds neither time nor faults.
        if (parts[i].after) parts[i].after();
    }
    return -1;
}
