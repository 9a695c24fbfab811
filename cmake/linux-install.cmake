# SPDX-License-Identifier: MIT
# The Linux install tree: the module, its header and Pascal unit, xpmconv,
# and how a host finds them. The Debian package is built from debian/
# (tools/build-deb).

# Installed where a host looks for plug-ins; xpmconv finds the module there
# relative to its own location.
install(TARGETS xpmplugin LIBRARY DESTINATION lib/xpmplugin COMPONENT runtime)
install(FILES include/xpmplugin.h DESTINATION include COMPONENT development)
# The Pascal unit is a source that each host compiles with its own compiler
# (Free Pascal's compiled units in lib/.../fpc/ belong to one compiler
# version each): architecture-independent, in the package's own share
# folder, which pkg-config's pascaldir names.
install(FILES include/xpmplugin.pas DESTINATION share/xpmplugin/pascal COMPONENT development)
install(TARGETS xpmconv RUNTIME DESTINATION bin COMPONENT runtime)
install(FILES tools/xpmconv.1 DESTINATION share/man/man1 COMPONENT runtime)

# How a host finds the header and the module: pkg-config (plugindir, as
# image-loader plug-in systems name it) and a CMake package.
set(XPMPLUGIN_MODULE_FILE "${CMAKE_SHARED_MODULE_PREFIX}xpmplugin${CMAKE_SHARED_MODULE_SUFFIX}")
configure_file(cmake/xpmplugin.pc.in xpmplugin.pc @ONLY)
configure_file(cmake/xpmplugin-config.cmake.in xpmplugin-config.cmake @ONLY)
include(CMakePackageConfigHelpers)
# Not architecture-independent: a 32-bit host must not find a 64-bit module.
write_basic_package_version_file(xpmplugin-config-version.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/xpmplugin.pc DESTINATION lib/pkgconfig COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/xpmplugin-config.cmake ${PROJECT_BINARY_DIR}/xpmplugin-config-version.cmake
        DESTINATION lib/cmake/xpmplugin COMPONENT development)
