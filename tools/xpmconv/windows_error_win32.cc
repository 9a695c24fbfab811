// SPDX-License-Identifier: MIT
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "windows_error.h"

std::string WindowsErrorText(unsigned long code) {
    char *text = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to its own buffer in text, hence the cast
    // and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, as no
    // arguments are passed for them.
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string message = length ? std::string(text, length) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}
