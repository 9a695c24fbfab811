// SPDX-License-Identifier: MIT
// The system's own words for an error number, and the reasons behind a file
// that cannot be read or created.
#ifndef XPMCONV_SYSTEM_ERROR_H
#define XPMCONV_SYSTEM_ERROR_H

#include <string>

// The text the system gives error_number ("No such file or directory");
// safe to call from several threads at once.
std::string SystemErrorText(int error_number);

#endif
