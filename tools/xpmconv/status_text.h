// SPDX-License-Identifier: MIT
// One-line messages for the statuses the module returns.
#ifndef XPMCONV_STATUS_TEXT_H
#define XPMCONV_STATUS_TEXT_H

#include <string>

// libXpm's name of a status ("XpmFileInvalid"), or "status N" for another value.
std::string StatusName(int status);

// What a status of the header query means for the file messages call name;
// reason is the system's reason an XpmOpenFailed file cannot be opened ("" when
// it gave none).
std::string QueryStatusMessage(int status, const std::string &name, const std::string &reason);

// What a status of the full read means. may_have_changed: the file is one
// that others can write, so a size that no longer matches the header query
// may be the cause of XpmFileInvalid.
std::string ReadStatusMessage(int status, const std::string &name, const std::string &reason,
                              bool may_have_changed);

// What a status of WriteXpm means. create_reason: the system's reason the
// file cannot be created ("" when it can, and XpmOpenFailed then means an
// incomplete write); compressed: a .gz or .Z name, written by a compressor.
std::string WriteStatusMessage(int status, const std::string &name, const std::string &create_reason,
                               bool compressed);

#endif
