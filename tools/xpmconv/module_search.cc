// SPDX-License-Identifier: MIT
#include "module_search.h"

#include <stdio.h>
#include <stdlib.h>

#include "platform.h"

namespace {

// A bare name given by the user means the file in the current folder, not
// one the dynamic loader would look for in its own places.
std::string AsPath(const std::string &name) {
    return FolderPartEnd(name) == std::string::npos ? InFolder(".", name) : name;
}

}  // namespace

std::string ChooseModule(const std::string &named, std::string *error) {
    if (!named.empty()) return AsPath(named);
    const char *from_environment = getenv("XPMCONV_MODULE");
    if (from_environment && *from_environment) return AsPath(from_environment);
    std::string looked;
    for (const std::string &candidate : DefaultModuleCandidates()) {
        FILE *file = fopen(candidate.c_str(), "rb");
        if (file) {
            fclose(file);
            return candidate;
        }
        looked += (looked.empty() ? "" : ", ") + candidate;
    }
    *error = "no module found (looked for " + looked + "); name one with --module PATH or XPMCONV_MODULE";
    return "";
}
