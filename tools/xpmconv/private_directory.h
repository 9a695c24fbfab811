// SPDX-License-Identifier: MIT
// A directory only this process can use, for files the module must be handed
// by name: standard input spooled for the two reads of an XPM file, XPM
// written for standard output, a colour name looked up through the module.
#ifndef XPMCONV_PRIVATE_DIRECTORY_H
#define XPMCONV_PRIVATE_DIRECTORY_H

#include <string>

// Creates a new directory that no other user can enter, under the system's
// place for temporary files, and stores its path in path. False with the
// reason in error.
bool CreatePrivateDirectory(std::string *path, std::string *error);

// Removes the directory made by CreatePrivateDirectory and every file in it.
void RemovePrivateDirectory(const std::string &path);

#endif
