// SPDX-License-Identifier: MIT
// File kinds through stat, which follows symbolic links.
#include "file_kind.h"

#include <sys/stat.h>

FileKind KindOfFile(const std::string &path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return kFileMissing;
    if (S_ISREG(status.st_mode)) return kFileRegular;
    if (S_ISDIR(status.st_mode)) return kFileDirectory;
    return kFileOther;
}
