// SPDX-License-Identifier: MIT
// Compiled as C++98 and C++11 by the test build: a host in any C++ uses the
// header as it stands.
#include "xpmplugin.h"

int header_cxx_check() {
    HostImage image = {0, 0, 0, 0};
    ReadXpmFunction read = ReadXpm;
    WriteXpmFunction write = WriteXpm;
    return static_cast<int>(image.width) + (read != 0) + (write != 0) + XpmSuccess;
}
