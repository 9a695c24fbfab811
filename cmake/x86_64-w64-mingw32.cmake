# SPDX-License-Identifier: MIT
# 64-bit Windows: Debian's mingw-w64 cross compiler with the win32 thread
# model (g++-mingw-w64-x86-64-win32). Tests run under 64-bit Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(XPMPLUGIN_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
