// SPDX-License-Identifier: MIT
// The system's error texts through strerror_r, which, unlike strerror, may be
// called from several threads at once.
#include "system_error.h"

#include <string.h>

namespace {

// strerror_r comes in two kinds, told apart by what they return: the GNU one
// returns the text (maybe not in the buffer), the POSIX one an error number.
[[maybe_unused]] const char *ErrorText(char *returned, const char *) {
    return returned;
}

[[maybe_unused]] const char *ErrorText(int returned, const char *buffer) {
    return returned == 0 ? buffer : "unknown error";
}

}  // namespace

std::string SystemErrorText(int error_number) {
    char buffer[256] = "";
    return ErrorText(strerror_r(error_number, buffer, sizeof buffer), buffer);
}
