// SPDX-License-Identifier: MIT
// Why a file could not be read or created, asked of the system after the
// module reported XpmOpenFailed: the status itself carries no reason.
#ifndef XPMCONV_FILE_REASONS_H
#define XPMCONV_FILE_REASONS_H

#include <string>

// The system's reason path cannot be opened for reading, or "" when it can.
std::string ReadFailureReason(const std::string &path);

// The system's reason path cannot be opened for writing, or "" when it can
// (then the failure lay elsewhere: a full disk, a missing compressor). Leaves
// no file behind that was not there before.
std::string CreateFailureReason(const std::string &path);

#endif
