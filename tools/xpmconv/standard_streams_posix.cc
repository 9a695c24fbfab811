// SPDX-License-Identifier: MIT
// Standard streams on POSIX systems: text and binary are the same.
#include "standard_streams.h"

#include <unistd.h>

void UseBinaryStandardStreams() {}

bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

const char *MultiplicationSign() {
    return "\u00d7";
}
