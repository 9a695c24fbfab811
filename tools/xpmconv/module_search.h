// SPDX-License-Identifier: MIT
// Where xpmconv looks for the module when no --module names it. The places
// depend on how the platform lays out an installed tree: they come from
// module_candidates_linux.cc or module_candidates_win32.cc.
#ifndef XPMCONV_MODULE_SEARCH_H
#define XPMCONV_MODULE_SEARCH_H

#include <string>
#include <vector>

// The directory holding the running executable, without a trailing
// separator ("/" for the root), or "" when the platform cannot tell.
std::string ExecutableDirectory();

// The places searched, in order, when neither --module nor XPMCONV_MODULE
// names the module.
std::vector<std::string> DefaultModuleCandidates();

// Those places in words, for the help text: lines without a trailing line
// break, "<dir of xpmconv>" standing for the executable's folder.
const char *DefaultModuleCandidatesText();

// The module to load: named (by --module; may be ""), else XPMCONV_MODULE,
// else the first candidate that exists; a bare name of the first two is
// made a path into the current folder ("./NAME"). "" with the reason in
// error when none exists.
std::string ChooseModule(const std::string &named, std::string *error);

#endif
