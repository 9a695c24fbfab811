// SPDX-License-Identifier: MIT
// The DLL ships beside xpmconv.exe, as in the build tree.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "folder_paths.h"
#include "module_loader.h"
#include "module_search.h"

std::string ExecutableDirectory() {
    char buffer[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    // A result that fills the buffer was cut short.
    if (length == 0 || length >= sizeof buffer) return "";
    std::string path(buffer, length);
    size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos) return "";
    // "C:\" keeps its separator, as "/" does on POSIX.
    return separator == 2 && path[1] == ':' ? path.substr(0, 3) : path.substr(0, separator);
}

std::vector<std::string> DefaultModuleCandidates() {
    std::vector<std::string> candidates;
    std::string directory = ExecutableDirectory();
    if (!directory.empty()) candidates.push_back(InFolder(directory, ModuleFileName()));
    return candidates;
}

const char *DefaultModuleCandidatesText() {
    return "xpmplugin.dll in the folder of xpmconv.exe";
}
