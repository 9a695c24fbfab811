// SPDX-License-Identifier: MIT
// The system's words for a Win32 error code, for the _win32 files that meet
// such codes (GetLastError) rather than errno.
#ifndef XPMCONV_WINDOWS_ERROR_H
#define XPMCONV_WINDOWS_ERROR_H

#include <string>

// FormatMessage's text for code, without its trailing line break, or
// "error CODE" when the system has none.
std::string WindowsErrorText(unsigned long code);

#endif
