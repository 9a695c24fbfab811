# SPDX-License-Identifier: MIT
# What a Windows host author gets: cpack -G ZIP makes
# xpmplugin-<version>-win32.zip (win64 for a 64-bit build) whose one top
# folder, xpmplugin-<version>-win32, holds the DLL, xpmconv.exe, the C header
# and the Pascal unit, the .def file, README-windows.txt, the module's
# LICENSE and the licences of libXpm (in the DLL), libpng and zlib (in
# xpmconv.exe). The texts have CR LF line ends, as Windows' own editors and
# viewers expect.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(XPMPLUGIN_WINDOWS_NAME win64)
else()
  set(XPMPLUGIN_WINDOWS_NAME win32)
endif()

# Copies SOURCE to the package's folder as NAME with CR LF line ends.
set(package_texts ${PROJECT_BINARY_DIR}/package-texts)
function(xpmplugin_windows_text source name)
  file(READ ${source} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${package_texts}/${name} "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  install(FILES ${package_texts}/${name} DESTINATION .)
endfunction()

install(TARGETS xpmplugin LIBRARY DESTINATION . RUNTIME DESTINATION .)
install(TARGETS xpmconv RUNTIME DESTINATION .)
xpmplugin_windows_text(${PROJECT_SOURCE_DIR}/include/xpmplugin.h xpmplugin.h)
xpmplugin_windows_text(${PROJECT_SOURCE_DIR}/include/xpmplugin.pas xpmplugin.pas)
xpmplugin_windows_text(${PROJECT_SOURCE_DIR}/src/plugin/xpmplugin.def xpmplugin.def)
xpmplugin_windows_text(${PROJECT_SOURCE_DIR}/docs/README-windows.txt README-windows.txt)
xpmplugin_windows_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt)
xpmplugin_windows_text(${XPMPLUGIN_LIBXPM_LICENSE} libXpm-COPYING.txt)
xpmplugin_windows_text(${XPMPLUGIN_LIBPNG_LICENSE} libpng-LICENSE.txt)
xpmplugin_windows_text(${XPMPLUGIN_ZLIB_COPYRIGHT} zlib-copyright.txt)

set(CPACK_PACKAGE_NAME xpmplugin)
set(CPACK_PACKAGE_VENDOR "The xpmplugin authors")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME xpmplugin-${PROJECT_VERSION}-${XPMPLUGIN_WINDOWS_NAME})
# The top folder is named as the archive: unpacking two versions or both
# kinds side by side mixes nothing.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# The same ZIP from every build of one commit: entry times and order.
set(CPACK_XPMPLUGIN_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/reproducible-zip.cmake)
include(CPack)
