// Standard input copied to a file: the module is handed a file by name and
// reads an XPM file twice (header query, full read), which a pipe cannot
// give it.
#ifndef XPMCONV_STANDARD_INPUT_SPOOL_H
#define XPMCONV_STANDARD_INPUT_SPOOL_H

#include <string>

// Copies all of standard input into a file in the private directory scratch
// and stores its path in path: "stdin", or "stdin.xpm.gz" / "stdin.xpm.Z"
// for compressed data, which the module decompresses by the name. False with
// the reason in error.
bool SpoolStandardInput(const std::string &scratch, std::string *path, std::string *error);

#endif
