// SPDX-License-Identifier: MIT
// What kind of file a path names: a plain file is read and written in place,
// anything else (a pipe, a device) is read or written once, in one pass.
#ifndef XPMCONV_FILE_KIND_H
#define XPMCONV_FILE_KIND_H

#include <string>

enum FileKind { kFileMissing, kFileRegular, kFileDirectory, kFileOther };

// The kind of file at path (following links); kFileMissing when there is
// none or it cannot be told.
FileKind KindOfFile(const std::string &path);

#endif
