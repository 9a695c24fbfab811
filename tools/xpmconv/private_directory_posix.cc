// SPDX-License-Identifier: MIT
// The private directory through mkdtemp, which creates it mode 0700 under a
// name no other process can have taken.
#include "private_directory.h"

#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "platform.h"

bool CreatePrivateDirectory(std::string *path, std::string *error) {
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/xpmconv.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        *error = "cannot create a temporary directory in " + pattern.substr(0, pattern.rfind('/')) + ": " +
                 SystemErrorText(errno);
        return false;
    }
    *path = name.data();
    return true;
}

void RemovePrivateDirectory(const std::string &path) {
    DIR *directory = opendir(path.c_str());
    if (directory) {
        // Only this process writes here, and only plain files.
        while (struct dirent *entry = readdir(directory)) {
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
                unlink((path + "/" + entry->d_name).c_str());
            }
        }
        closedir(directory);
    }
    rmdir(path.c_str());
}
