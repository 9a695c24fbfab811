// SPDX-License-Identifier: MIT
// One conversion: an input of any format xpmconv reads, told by its bytes,
// to an output of the format asked for.
#ifndef XPMCONV_CONVERT_H
#define XPMCONV_CONVERT_H

#include <atomic>
#include <string>

#include "formats.h"
#include "image.h"
#include "module_loader.h"
#include "report.h"

// Where a conversion is, for the progress line.
enum Phase { kPhaseWaiting, kPhaseReading, kPhaseWriting, kPhaseCompressing, kPhaseDone };

// What the progress line says of a phase ("reading").
const char *PhaseText(int phase);

// One file to convert, and, once done, how it went.
struct Conversion {
    std::string input;        // the file read: for standard input, its private copy
    std::string input_name;   // what messages call it
    bool input_is_private;    // a private copy, which nobody else can change
    std::string output;       // the file written; "" for standard output
    std::string output_name;  // what messages call it
    ImageFormat format;       // of the output
    Color background;         // under transparent input pixels
    std::string scratch;      // a private directory, for XPM bound for standard output
    std::atomic<int> phase;   // a Phase, read by the thread that draws progress
    int exit_code;            // an ExitCode, once phase is kPhaseDone
    Report report;            // what to print, once phase is kPhaseDone
};

// Reads conversion->input and writes conversion->output, setting phase as it
// goes; leaves the outcome in exit_code and report and sets phase to
// kPhaseDone last. Safe to run for different conversions at once.
void RunConversion(const XpmModule &module, Conversion *conversion);

#endif
