// SPDX-License-Identifier: MIT
// How a path names folders on this platform: '/' on POSIX; '\' and '/' on
// Windows, where a drive ("C:") also ends the folder part.
#ifndef XPMCONV_FOLDER_PATHS_H
#define XPMCONV_FOLDER_PATHS_H

#include <stddef.h>

#include <string>

// Where the folder part of path ends: the index of its last separator (or of
// the colon after a drive), or std::string::npos when path is a bare name.
size_t FolderPartEnd(const std::string &path);

// name inside folder, with one separator between them where folder does not
// already end in one; name alone for an empty folder.
std::string InFolder(const std::string &folder, const std::string &name);

#endif
