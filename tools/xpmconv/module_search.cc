// SPDX-License-Identifier: MIT
#include "module_search.h"

#include <stdio.h>
#include <stdlib.h>

std::string ChooseModule(const std::string &named, std::string *error) {
    if (!named.empty()) return named;
    const char *from_environment = getenv("XPMCONV_MODULE");
    if (from_environment && *from_environment) return from_environment;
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
