# SPDX-License-Identifier: MIT
# 32-bit Windows, the home platform: Debian's mingw-w64 cross compiler with
# the win32 thread model (g++-mingw-w64-i686-win32). Tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(XPMPLUGIN_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
