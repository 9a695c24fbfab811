// The DLL ships beside xpmconv.exe, as in the build tree.
#include "folder_paths.h"
#include "module_loader.h"
#include "module_search.h"

std::vector<std::string> DefaultModuleCandidates() {
    std::vector<std::string> candidates;
    std::string directory = ExecutableDirectory();
    if (!directory.empty()) candidates.push_back(InFolder(directory, ModuleFileName()));
    return candidates;
}

const char *DefaultModuleCandidatesText() {
    return "xpmplugin.dll in the folder of xpmconv.exe";
}
