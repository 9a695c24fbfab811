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
# Address-space layout randomisation and no executable data for every
# program and DLL, not left to the linker's defaults; a 64-bit image also
# takes addresses above 4 GiB.
set(XPMPLUGIN_PE_SECURITY_FLAGS "-Wl,--dynamicbase,--nxcompat")
if(XPMPLUGIN_MINGW_TRIPLET MATCHES "^x86_64-")
  string(APPEND XPMPLUGIN_PE_SECURITY_FLAGS ",--high-entropy-va")
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "${XPMPLUGIN_PE_SECURITY_FLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${XPMPLUGIN_PE_SECURITY_FLAGS}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${XPMPLUGIN_PE_SECURITY_FLAGS}")
# Test programs run under Wine; the caller sets WINEPREFIX and WINEARCH.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
