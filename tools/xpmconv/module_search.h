// Where xpmconv looks for the module when no --module names it.
#ifndef XPMCONV_MODULE_SEARCH_H
#define XPMCONV_MODULE_SEARCH_H

#include <string>
#include <vector>

// The places searched, in order, when neither --module nor XPMCONV_MODULE
// names the module.
std::vector<std::string> DefaultModuleCandidates();

// The module to load: named (by --module; may be ""), else XPMCONV_MODULE,
// else the first candidate that exists. "" with the reason in error when
// none exists.
std::string ChooseModule(const std::string &named, std::string *error);

#endif
