// SPDX-License-Identifier: MIT
// Paths are bytes of the ANSI code page (the OEM one after
// SetFileApisToOEM), as msvcrt hands them to the system; in a double-byte
// code page (Shift-JIS, GBK, Big5) the byte '\' is also the second half of
// many characters, which a scan from the front steps over.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "folder_paths.h"

size_t FolderPartEnd(const std::string &path) {
    const UINT code_page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    size_t end = std::string::npos;
    // "C:name" names name in drive C's current folder.
    if (path.size() >= 2 && path[1] == ':' && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z')) end = 1;
    for (size_t i = 0; i < path.size(); i++) {
        if (IsDBCSLeadByteEx(code_page, (BYTE)path[i]) && i + 1 < path.size()) {
            i++;
        } else if (path[i] == '\\' || path[i] == '/') {
            end = i;
        }
    }
    return end;
}

std::string InFolder(const std::string &folder, const std::string &name) {
    if (folder.empty()) return name;
    // "C:" stays drive-relative, as the user wrote it.
    return FolderPartEnd(folder) == folder.size() - 1 ? folder + name : folder + "\\" + name;
}
