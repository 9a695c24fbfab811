// An installed tree keeps the module in lib/xpmplugin/ beside bin/.
#include "module_loader.h"
#include "module_search.h"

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

const char *DefaultModuleCandidatesText() {
    return "the installed tree's <dir of xpmconv>/../lib/xpmplugin/libxpmplugin.so, then\n"
           "the module this xpmconv was built with, then <dir of xpmconv>/../libxpmplugin.so";
}
