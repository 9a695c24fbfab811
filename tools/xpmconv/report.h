// SPDX-License-Identifier: MIT
// Exit codes, and the lines a conversion has to say, gathered while it runs
// (perhaps on a worker thread) and printed by the one thread that prints.
#ifndef XPMCONV_REPORT_H
#define XPMCONV_REPORT_H

#include <stdint.h>

#include <string>

enum ExitCode {
    kExitOk = 0,
    kExitUsage = 1,
    kExitModule = 2,
    kExitFile = 3,
    kExitStatus = 4,
};

struct Report {
    std::string lines;  // each "xpmconv: ...\n"
    bool quiet;         // drop warnings and notes, keep errors
};

void AddError(Report *report, const std::string &message);
void AddWarning(Report *report, const std::string &message);
void AddNote(Report *report, const std::string &message);

// A count with thousands separated by commas: "65,536".
std::string GroupedNumber(uint64_t value);

#endif
