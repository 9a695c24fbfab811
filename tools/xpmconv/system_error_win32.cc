// SPDX-License-Identifier: MIT
// The system's error texts through msvcrt's strerror, which keeps its text
// in a buffer of the calling thread's own.
#include <string.h>

#include "system_error.h"

std::string SystemErrorText(int error_number) {
    const char *text = strerror(error_number);
    return text ? text : "unknown error";
}
