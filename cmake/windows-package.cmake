# SPDX-License-Identifier: MIT
# What a Windows host author gets: cpack -G ZIP makes
# xpmplugin-<version>-win32.zip (win64 for a 64-bit build) with the DLL,
# xpmconv.exe, the header, the .def file, README-windows.txt and the licences
# of libXpm, libpng and zlib, all at the top of the archive.
install(TARGETS xpmplugin LIBRARY DESTINATION . RUNTIME DESTINATION .)
install(TARGETS xpmconv RUNTIME DESTINATION .)
install(FILES include/xpmplugin.h src/plugin/xpmplugin.def docs/README-windows.txt DESTINATION .)
install(FILES ${XPMPLUGIN_LIBXPM_LICENSE} DESTINATION . RENAME libXpm-COPYING.txt)
# Linked into xpmconv.exe.
install(FILES ${XPMPLUGIN_LIBPNG_LICENSE} DESTINATION . RENAME libpng-LICENSE.txt)
install(FILES ${XPMPLUGIN_ZLIB_COPYRIGHT} DESTINATION . RENAME zlib-copyright.txt)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(XPMPLUGIN_WINDOWS_NAME win64)
else()
  set(XPMPLUGIN_WINDOWS_NAME win32)
endif()
set(CPACK_PACKAGE_NAME xpmplugin)
set(CPACK_PACKAGE_VENDOR "xpmplugin developers")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME xpmplugin-${PROJECT_VERSION}-${XPMPLUGIN_WINDOWS_NAME})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
