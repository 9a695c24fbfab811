// SPDX-License-Identifier: MIT
// An installed tree keeps the module in lib/xpmplugin/ beside bin/; the
// build tree has the same place, a link to the module built there (see
// tools/CMakeLists.txt). One place, found from where xpmconv itself lies
// (Linux tells through /proc/self/exe): no path of the machine that built
// xpmconv is compiled into it, so that a copy installed or packaged never
// falls back on a build tree's module.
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
    std::vector<std::string> candidates;
    std::string directory = ExecutableDirectory();
    if (!directory.empty()) candidates.push_back(directory + "/../lib/xpmplugin/" + ModuleFileName());
    return candidates;
}

const char *DefaultModuleCandidatesText() {
    return "<dir of xpmconv>/../lib/xpmplugin/libxpmplugin.so: the installed module,\n"
           "or in the build tree a link to the module built there";
}
