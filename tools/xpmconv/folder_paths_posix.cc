// SPDX-License-Identifier: MIT
#include "folder_paths.h"

size_t FolderPartEnd(const std::string &path) {
    // "/name" gives 0, the root's own slash; a path without a slash gives npos.
    return path.rfind('/');
}

std::string InFolder(const std::string &folder, const std::string &name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}
