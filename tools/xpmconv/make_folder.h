// SPDX-License-Identifier: MIT
// Making a missing folder, as mkdir does: the last one of the path only.
#ifndef XPMCONV_MAKE_FOLDER_H
#define XPMCONV_MAKE_FOLDER_H

#include <string>

// Creates the folder path, whose parent must exist, with the access the
// system gives a new folder there. False with the system's reason in error.
bool MakeFolder(const std::string &path, std::string *error);

#endif
