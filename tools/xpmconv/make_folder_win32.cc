// SPDX-License-Identifier: MIT
// The folder through CreateDirectoryA, with the access list it inherits
// from its parent, as a folder made in Explorer or with mkdir gets.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "make_folder.h"
#include "windows_error.h"

bool MakeFolder(const std::string &path, std::string *error) {
    if (CreateDirectoryA(path.c_str(), nullptr)) return true;
    *error = WindowsErrorText(GetLastError());
    return false;
}
