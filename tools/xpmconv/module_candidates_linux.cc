// SPDX-License-Identifier: MIT
// An installed tree keeps the module in lib/xpmplugin/ beside bin/; where
// xpmconv itself lies, Linux tells through /proc/self/exe.
#include <limits.h>
#include <unistd.h>

#include "module_loader.h"
#include "module_search.h"

std::string ExecutableDirectory() {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // A result that fills the buffer may have been cut short.
    if (length <= 0 || (size_t)length >= sizeof buffer - 1) return "";
    std::string path(buffer, (size_t)length);
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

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
