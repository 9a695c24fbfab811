#include "module_search.h"

#include <stdio.h>
#include <stdlib.h>

#include "module_loader.h"

std::vector<std::string> DefaultModuleCandidates() {
    // An installed xpmconv comes first to its installed module, so that a
    // build tree left behind is not picked up in its place.
    std::vector<std::string> candidates;
    std::string directory = ExecutableDirectory();
    if (!directory.empty()) candidates.push_back(directory + "/../lib/xpmplugin/" + ModuleFileName());
#ifdef XPMCONV_DEFAULT_MODULE
    candidates.push_back(XPMCONV_DEFAULT_MODULE);
#endif
    if (!directory.empty()) candidates.push_back(directory + "/../" + ModuleFileName());
    return candidates;
}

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
