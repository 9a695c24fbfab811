// SPDX-License-Identifier: MIT
// The folder through mkdir, mode 0777 less the umask, as mkdir(1) makes it.
#include <errno.h>
#include <sys/stat.h>

#include "make_folder.h"
#include "system_error.h"

bool MakeFolder(const std::string &path, std::string *error) {
    if (mkdir(path.c_str(), 0777) == 0) return true;
    *error = SystemErrorText(errno);
    return false;
}
