# SPDX-License-Identifier: MIT
# Shared part of the Windows toolchain files; XPMPLUGIN_MINGW_TRIPLET names
# the target. The "-win32" compilers, whatever the system's alternatives
# point to: the win32 thread model needs no winpthread DLL.
set(CMAKE_C_COMPILER ${XPMPLUGIN_MINGW_TRIPLET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${XPMPLUGIN_MINGW_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${XPMPLUGIN_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${XPMPLUGIN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Test programs run under Wine; the caller sets WINEPREFIX and WINEARCH.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
