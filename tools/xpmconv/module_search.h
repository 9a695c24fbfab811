// SPDX-License-Identifier: MIT
// Which module xpmconv loads: the one named, else the first of the places
// the platform's layout of an installed tree gives (platform.h).
#ifndef XPMCONV_MODULE_SEARCH_H
#define XPMCONV_MODULE_SEARCH_H

#include <string>

// The module to load: named (by --module; may be ""), else XPMCONV_MODULE,
// else the first of DefaultModuleCandidates that exists; a bare name of the
// first two is made a path into the current folder ("./NAME"). "" with the
// reason in error when none exists.
std::string ChooseModule(const std::string &named, std::string *error);

#endif
