// SPDX-License-Identifier: MIT
// An input that can be read only once (standard input, a pipe, a device),
// copied to a file: the module is handed a file by name and reads an XPM file
// twice (header query, full read).
#ifndef XPMCONV_INPUT_SPOOL_H
#define XPMCONV_INPUT_SPOOL_H

#include <stdio.h>

#include <string>

#include "report.h"

// Copies all of input (name: what messages call it) into a new file whose
// path starts with base, in a private directory: base itself, or base.xpm.gz
// or base.xpm.Z for compressed data, which the module decompresses by the
// name. kExitOk with the path in path; else the exit code (kExitInput when
// input cannot be read, kExitOutput when the copy cannot be written) with
// the reason in error.
int SpoolInput(FILE *input, const std::string &name, const std::string &base, std::string *path,
               std::string *error);

#endif
