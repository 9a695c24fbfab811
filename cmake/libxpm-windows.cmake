# SPDX-License-Identifier: MIT
# libXpm for the Windows build: Debian's source package (tools/fetch-debian-
# source fetches it at configure time), compiled here as a static library
# with FOR_MSW and libXpm's own flags, not the project's. Defines the target
# xpm_windows and XPMPLUGIN_LIBXPM_LICENSE, the copyright file shipped with
# the DLL that links it.
set(XPMPLUGIN_LIBXPM_SOURCE "${CMAKE_BINARY_DIR}/libxpm-source" CACHE PATH
    "Debian's libxpm source, unpacked and patched by tools/fetch-debian-source")
include(${CMAKE_CURRENT_LIST_DIR}/debian-source.cmake)
# 2022-2023 fixes and CVE-2026-4367.
xpmplugin_debian_source(libxpm 1:3.5.17-1+deb13u1 ${XPMPLUGIN_LIBXPM_SOURCE}
                        ${PROJECT_SOURCE_DIR}/cmake/libxpm-hashtable-grows.patch)

# XpmImage level only: reading and writing files and buffers. create.c,
# scan.c, simx.c and rgb.c, which turn XpmImages into GDI bitmaps and back,
# stay out, and with them every import of GDI32.dll;
# libxpm-windows-no-bitmaps.c stands in for what the other files take from
# them.
set(libxpm_files Attrib CrBufFrI CrDatFrI CrIFrBuf CrIFrDat Image Info RdFToBuf RdFToDat RdFToI
    WrFFrBuf WrFFrDat WrFFrI data hashtab misc parse)
set(libxpm_sources ${CMAKE_CURRENT_LIST_DIR}/libxpm-windows-no-bitmaps.c)
foreach(file ${libxpm_files})
  list(APPEND libxpm_sources ${XPMPLUGIN_LIBXPM_SOURCE}/src/${file}.c)
endforeach()
# The public headers apart from the sources: X11/xpm.h includes "simx.h",
# which must be found beside it; libXpm's own files include "xpm.h" plainly.
# simx.c includes "xpmi.h" in lower case.
set(libxpm_include ${CMAKE_BINARY_DIR}/libxpm-include)
configure_file(${XPMPLUGIN_LIBXPM_SOURCE}/include/X11/xpm.h ${libxpm_include}/X11/xpm.h COPYONLY)
configure_file(${XPMPLUGIN_LIBXPM_SOURCE}/src/simx.h ${libxpm_include}/X11/simx.h COPYONLY)
configure_file(${XPMPLUGIN_LIBXPM_SOURCE}/src/XpmI.h ${CMAKE_BINARY_DIR}/libxpm-private/xpmi.h COPYONLY)

add_library(xpm_windows STATIC ${libxpm_sources})
set_target_properties(xpm_windows PROPERTIES COMPILE_OPTIONS "" C_STANDARD 99 C_EXTENSIONS ON)
target_compile_definitions(xpm_windows PUBLIC FOR_MSW)
# Win64 is LLP64: long has 32 bits. libXpm keeps each colour index in its
# hash table as a pointer made from a long (HashAtomData) and back
# (HashColorIndex); an unsigned int index comes back whole, so GCC's warnings
# about those casts are expected. Under FOR_MSW its allocation sizes pass
# through long (parse.c multiplies width * height * 4 in long): -fwrapv
# makes a product of 2 GiB or more wrap, as libXpm's authors counted on,
# rather than overflow, and on Win64 that negative size then fails the
# allocation (XpmNoMemory). libXpm bounds every size below 4 GiB, so none
# wraps to a small one.
target_compile_options(xpm_windows PRIVATE -fwrapv $<$<EQUAL:${CMAKE_SIZEOF_VOID_P},8>:-Wno-int-to-pointer-cast
                       -Wno-pointer-to-int-cast>)
target_include_directories(xpm_windows PUBLIC ${libxpm_include}
                           PRIVATE ${libxpm_include}/X11 ${XPMPLUGIN_LIBXPM_SOURCE}/src
                                   ${CMAKE_BINARY_DIR}/libxpm-private)
set(XPMPLUGIN_LIBXPM_LICENSE ${XPMPLUGIN_LIBXPM_SOURCE}/COPYING)
