// SPDX-License-Identifier: MIT
#include "file_reasons.h"

#include <errno.h>
#include <stdio.h>

#include "platform.h"

std::string ReadFailureReason(const std::string &path) {
    FILE *file = fopen(path.c_str(), "rb");
    // errno is handed over at once, before another library call can change it. A file that does
    // open is closed unread, since only the outcome of the open matters here.
    if (!file) return SystemErrorText(errno);
    fclose(file);
    return "";
}

std::string CreateFailureReason(const std::string &path) {
    FILE *existing = fopen(path.c_str(), "rb");
    if (existing) fclose(existing);
    // Appending neither truncates an existing file nor writes to it.
    FILE *file = fopen(path.c_str(), "ab");
    if (!file) return SystemErrorText(errno);
    fclose(file);
    if (!existing) remove(path.c_str());
    return "";
}
