// SPDX-License-Identifier: MIT
// One iteration of a paired benchmark: the module's call and its floors run
// one after the other, in an order that rotates from one iteration to the
// next so that none always follows the same one. Measured in one loop, the
// parts see the same machine and the same heap, so their ratios hold where
// the machine's speed drifts between benchmarks.
#ifndef XPMPLUGIN_BENCH_PAIRED_PARTS_H
#define XPMPLUGIN_BENCH_PAIRED_PARTS_H

#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

// One operation of a paired benchmark: run returns an Xpm status; after,
// if set, runs untimed (removing what run wrote).
struct Part {
    std::string name;
    std::function<int()> run;
    std::function<void()> after;
};

// Runs every part once, part turn % parts.size() first, and stores each
// part's seconds and minor page faults in seconds[i] and faults[i]. The
// index of the first part whose status is not XpmSuccess, or -1.
int RunPartsOnce(const std::vector<Part> &parts, size_t turn, double *seconds, long *faults);

// Minor page faults of the process so far; 0 where the system does not
// count them for a process.
long ProcessMinorFaults();

#endif
