// SPDX-License-Identifier: MIT
// Opening an input and telling its format by its first bytes, with the
// messages and exit codes that a conversion and info give alike.
#ifndef XPMCONV_INPUT_FORMAT_H
#define XPMCONV_INPUT_FORMAT_H

#include <stdio.h>

#include <string>

#include "formats.h"
#include "report.h"

// Opens path (name: what messages call it) and tells what it holds. kExitOk
// with *file open at its start and *format PNG, one of netpbm's this build
// reads, or an XPM format (anything else is left to the module's header
// query); or kExitOk with *file null when path does not exist (the module
// also looks for NAME.Z and NAME.gz, and names the reason when those are
// missing too). Otherwise the exit code, with the error added to report:
// the file cannot be read, is empty, or holds what xpmconv does not read.
int OpenInput(const std::string &path, const std::string &name, FILE **file, ImageFormat *format,
              Report *report);

// Whether the compression of path's name, which the module goes by, differs
// from what the file's first bytes show: compressed data under a name
// without .gz or .Z, or plain XPM under one (false where the module
// decompresses nothing, and for a file that cannot be read, is empty or is
// not XPM). The module reads a file as its name says; xpmconv, as its
// bytes say, through a copy named after them.
bool NameBeliesContent(const std::string &path);

#endif
