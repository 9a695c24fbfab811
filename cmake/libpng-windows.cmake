# SPDX-License-Identifier: MIT
# libpng for xpmconv.exe: Debian's libpng1.6 source package, fetched at
# configure time and compiled here as a static library with libpng's own
# flags, not the project's, and its stock configuration
# (scripts/pnglibconf.h.prebuilt). zlib is Debian's own mingw build
# (libz-mingw-w64-dev), linked statically. Defines the target png_windows and
# XPMPLUGIN_LIBPNG_LICENSE, the licence shipped with the program that links it.
set(XPMPLUGIN_LIBPNG_SOURCE "${CMAKE_BINARY_DIR}/libpng-source" CACHE PATH
    "Debian's libpng1.6 source, unpacked by tools/fetch-debian-source")
include(${CMAKE_CURRENT_LIST_DIR}/debian-source.cmake)
# The 2025-2026 security fixes of Debian 13.
xpmplugin_debian_source(libpng1.6 1.6.48-1+deb13u6 ${XPMPLUGIN_LIBPNG_SOURCE})

find_library(XPMPLUGIN_ZLIB_STATIC NAMES libz.a)
find_path(XPMPLUGIN_ZLIB_INCLUDE zlib.h)
if(NOT XPMPLUGIN_ZLIB_STATIC OR NOT XPMPLUGIN_ZLIB_INCLUDE)
  message(FATAL_ERROR "zlib for ${XPMPLUGIN_MINGW_TRIPLET} not found: install libz-mingw-w64-dev")
endif()

set(libpng_files png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans
    pngwio pngwrite pngwtran pngwutil)
set(libpng_sources "")
foreach(file ${libpng_files})
  list(APPEND libpng_sources ${XPMPLUGIN_LIBPNG_SOURCE}/${file}.c)
endforeach()
set(libpng_include ${CMAKE_BINARY_DIR}/libpng-include)
configure_file(${XPMPLUGIN_LIBPNG_SOURCE}/scripts/pnglibconf.h.prebuilt ${libpng_include}/pnglibconf.h
               COPYONLY)
foreach(header png.h pngconf.h)
  configure_file(${XPMPLUGIN_LIBPNG_SOURCE}/${header} ${libpng_include}/${header} COPYONLY)
endforeach()

add_library(png_windows STATIC ${libpng_sources})
set_target_properties(png_windows PROPERTIES COMPILE_OPTIONS "" C_STANDARD 99 C_EXTENSIONS ON)
target_include_directories(png_windows PUBLIC ${libpng_include} PRIVATE ${XPMPLUGIN_LIBPNG_SOURCE})
target_include_directories(png_windows SYSTEM PUBLIC ${XPMPLUGIN_ZLIB_INCLUDE})
target_link_libraries(png_windows PUBLIC ${XPMPLUGIN_ZLIB_STATIC})
set(XPMPLUGIN_LIBPNG_LICENSE ${XPMPLUGIN_LIBPNG_SOURCE}/LICENSE)
# Debian's copyright file of its mingw zlib, for the same purpose.
find_file(XPMPLUGIN_ZLIB_COPYRIGHT copyright PATHS /usr/share/doc/libz-mingw-w64-dev NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH)
if(NOT XPMPLUGIN_ZLIB_COPYRIGHT)
  message(FATAL_ERROR "/usr/share/doc/libz-mingw-w64-dev/copyright not found: install libz-mingw-w64-dev")
endif()
