// SPDX-License-Identifier: MIT
// Exit codes, and the lines a conversion has to say, gathered while it runs
// (perhaps on a worker thread) and printed by the one thread that prints.
#ifndef XPMCONV_REPORT_H
#define XPMCONV_REPORT_H

#include <stdint.h>

#include <string>

// By what is wrong, whoever noticed it (xpmconv, libpng, libnetpbm or the
// module): the table of --help and the man page.
enum ExitCode {
    kExitOk = 0,
    kExitUsage = 1,   // the command line
    kExitModule = 2,  // not found, not loaded, or answering what it never should
    kExitInput = 3,   // an input cannot be opened or read: missing, a folder, no access, a read error
    kExitData = 4,    // an input's data: empty, cut off, damaged, or of a kind xpmconv does not read
    kExitOutput = 5,  // an output, its folder or a temporary file cannot be made or written
    kExitMemory = 6,  // an image larger than this machine's memory can hold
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
