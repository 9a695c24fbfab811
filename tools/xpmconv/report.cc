// SPDX-License-Identifier: MIT
#include "report.h"

void AddError(Report *report, const std::string &message) {
    report->lines += "xpmconv: " + message + "\n";
}

void AddWarning(Report *report, const std::string &message) {
    if (!report->quiet) report->lines += "xpmconv: warning: " + message + "\n";
}

void AddNote(Report *report, const std::string &message) {
    if (!report->quiet) report->lines += "xpmconv: note: " + message + "\n";
}

std::string GroupedNumber(uint64_t value) {
    std::string digits = std::to_string(value);
    // Commas go in from the right, so an insertion never shifts the positions still to come:
    // 1234567 becomes 1234,567, then 1,234,567. Three digits or fewer get no comma.
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}
