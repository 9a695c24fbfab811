# SPDX-License-Identifier: MIT
# Debian 13 source packages that the Windows build compiles itself, fetched
# at configure time by tools/fetch-debian-source (apt checks the archive's
# signature and the files' hashes), and fetched again only when the package,
# the minimum version or the project's patch asked for has changed.

# Unpacks Debian's source package PACKAGE, at least version MINIMUM, into
# DIR, with the project's PATCH applied when one is given.
function(xpmplugin_debian_source package minimum dir)
  set(patch_sha none)
  set(fetch_options "")
  if(ARGC GREATER 3)
    set(patch ${ARGV3})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patch})
    file(SHA256 ${patch} patch_sha)
    set(fetch_options --patch ${patch})
  endif()
  set(stamp "")
  if(EXISTS ${dir}/xpmplugin-stamp)
    file(READ ${dir}/xpmplugin-stamp stamp)
  endif()
  string(FIND "${stamp}" "${package} " package_at)
  string(FIND "${stamp}" "\nminimum ${minimum}\npatch ${patch_sha}\n" request_at)
  if(package_at EQUAL 0 AND request_at GREATER 0)
    return()
  endif()
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/tools/fetch-debian-source ${fetch_options}
                          ${package} ${minimum} ${dir}
                  RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0)
    message(FATAL_ERROR "could not fetch Debian's ${package} source (tools/fetch-debian-source)")
  endif()
endfunction()
