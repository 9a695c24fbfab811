// SPDX-License-Identifier: MIT
// xpmconv's command line.
#ifndef XPMCONV_OPTIONS_H
#define XPMCONV_OPTIONS_H

#include <string>
#include <vector>

#include "formats.h"

enum Command { kCommandHelp, kCommandVersion, kCommandInfo, kCommandConvert };

// The parsed command line.
struct Options {
    Command command;
    std::string module;              // empty: search the default places
    std::vector<std::string> files;  // info: the files; convert: the inputs
    std::string output;              // one input without -d: its output ("-": standard output)
    std::string directory;           // -d: the folder of the outputs
    ImageFormat format;              // of the outputs
    std::string background;          // --background as given; "" for white
    unsigned jobs;                   // -j; 0 for one per processor
    bool quiet;
};

// Fills options from the command line, or returns the exit code of a usage
// error after printing it; -1 on success.
int ParseArguments(int argc, char **argv, Options *options);

// Prints the --help text on standard output.
void PrintHelp();

// "xpmconv VERSION", for --version.
const char *VersionText();

// Prints the short usage and the pointer to --help on standard error, for a
// bare "xpmconv".
void PrintUsage();

#endif
