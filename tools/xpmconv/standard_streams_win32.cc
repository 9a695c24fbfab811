// SPDX-License-Identifier: MIT
// Standard streams under msvcrt, which opens them in text mode: CR LF for
// LF, and a Ctrl-Z byte that ends the input.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include "standard_streams.h"

void UseBinaryStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

// A console, not merely a character device: msvcrt's _isatty is also true
// for NUL, where a progress line would only be thrown away.
bool StandardErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// A console's code page is an OEM one (437, 850, ...) unless the user chose
// UTF-8, and standard error is often a file read in the ANSI code page.
const char *MultiplicationSign() {
    return "x";
}
