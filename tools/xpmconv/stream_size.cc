// SPDX-License-Identifier: MIT
#include "stream_size.h"

bool StreamHolds(FILE *file, uint64_t bytes) {
    long here = ftell(file);
    if (here < 0 || fseek(file, 0, SEEK_END) != 0) return true;
    long end = ftell(file);
    // The seek back runs before end is tested, so the position is restored even when ftell failed.
    if (fseek(file, here, SEEK_SET) != 0 || end < 0) return true;
    return end >= here && (uint64_t)(end - here) >= bytes;
}
