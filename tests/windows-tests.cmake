# SPDX-License-Identifier: MIT
# The Windows suite (included from tests/CMakeLists.txt), run under Wine as
# CMAKE_CROSSCOMPILING_EMULATOR. One CTest test per test program, which
# writes GoogleTest's XML report to windows-results/; tools/test-all's
# windows stage counts the cases from there.

# GoogleTest from the sources Debian's googletest package installs, built
# with the cross compiler and its own flags; tests/win32/ supplies the port
# customisation (a Notification without std::mutex).
set(XPMPLUGIN_GOOGLETEST_SOURCE /usr/src/googletest/googletest CACHE PATH "GoogleTest's sources")
add_library(gtest_windows STATIC ${XPMPLUGIN_GOOGLETEST_SOURCE}/src/gtest-all.cc
            ${XPMPLUGIN_GOOGLETEST_SOURCE}/src/gtest_main.cc win32/gtest_notification.cc)
set_target_properties(gtest_windows PROPERTIES COMPILE_OPTIONS "")
target_include_directories(gtest_windows SYSTEM BEFORE PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/win32
                           ${XPMPLUGIN_GOOGLETEST_SOURCE}/include)
target_include_directories(gtest_windows PRIVATE ${XPMPLUGIN_GOOGLETEST_SOURCE})

set(XPM_WINDOWS_RESULTS ${CMAKE_CURRENT_BINARY_DIR}/windows-results)
file(MAKE_DIRECTORY ${XPM_WINDOWS_RESULTS})
# Wine shows the Linux root as drive Z:, and GoogleTest takes only a path
# with a drive for its report.
set(XPMPLUGIN_WINE_DRIVE "Z:" CACHE STRING "The drive under which Wine shows the Linux file system")
set(XPM_WINDOWS_REPORTS ${XPMPLUGIN_WINE_DRIVE}${XPM_WINDOWS_RESULTS})
foreach(name ${XPM_TEST_PROGRAMS})
  add_executable(${name} ${name}.cc ${XPM_TEST_HELPERS})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE xpm_core gtest_windows)
  # Self-contained programs: Wine finds no mingw runtime DLLs.
  target_link_options(${name} PRIVATE -static-libgcc -static-libstdc++)
  target_compile_definitions(${name} PRIVATE
    XPMPLUGIN_MODULE_PATH="$<TARGET_FILE:xpmplugin>"
    XPMPLUGIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(${name} xpmplugin)
  add_test(NAME ${name} COMMAND ${name} --gtest_output=xml:${XPM_WINDOWS_REPORTS}/${name}.xml)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endforeach()

# xpmconv's Windows platform files, tested on their own: the LoadLibrary
# loader, paths, file kinds, worker threads, the memory ceiling, the private
# directory.
set(xpmconv_dir ${PROJECT_SOURCE_DIR}/tools/xpmconv)
if(TARGET xpmconv_module_loader_win32_test)
  target_sources(xpmconv_module_loader_win32_test PRIVATE ${xpmconv_dir}/module_loader_win32.cc
                 ${xpmconv_dir}/platform_win32.cc)
  target_include_directories(xpmconv_module_loader_win32_test PRIVATE ${xpmconv_dir})
endif()
if(TARGET xpmconv_platform_win32_test)
  target_sources(xpmconv_platform_win32_test PRIVATE ${xpmconv_dir}/platform_win32.cc ${xpmconv_dir}/formats.cc
                 ${xpmconv_dir}/worker_threads_win32.cc ${xpmconv_dir}/private_directory_win32.cc)
  target_include_directories(xpmconv_platform_win32_test PRIVATE ${xpmconv_dir})
  target_link_libraries(xpmconv_platform_win32_test PRIVATE advapi32)
endif()

# The same host as on Linux, loading the DLL with LoadLibrary.
add_executable(sample_host sample_host.c sample_host_main_win32.c)
target_include_directories(sample_host PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_options(sample_host PRIVATE -static-libgcc)
# The same host built with __stdcall as its compiler's default (-mrtd, x86
# only): the calls through the header's function types must still be
# __cdecl, or the stack is off by the arguments' size after each call.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_executable(sample_host_stdcall sample_host.c sample_host_main_win32.c)
  target_include_directories(sample_host_stdcall PRIVATE ${PROJECT_SOURCE_DIR}/include)
  target_compile_options(sample_host_stdcall PRIVATE -mrtd)
  # ld resolves windows.h's functions, undecorated under -mrtd, to their
  # decorated imports; said once here, not warned for each.
  target_link_options(sample_host_stdcall PRIVATE -static-libgcc -Wl,--enable-stdcall-fixup)
endif()

# The DLL as a host sees it: exports, imports, and the samples giving the
# same pixels and files as the Linux build given by XPMPLUGIN_LINUX_BUILD.
math(EXPR windows_bits "${CMAKE_SIZEOF_VOID_P} * 8")
add_test(NAME windows.DllExportsAndImports
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-windows-dll ${CMAKE_OBJDUMP} ${windows_bits}
                 $<TARGET_FILE:xpmplugin>)
set(XPMPLUGIN_LINUX_BUILD "" CACHE PATH
    "A Linux build of this tree whose sample_host, xpmconv and module are the reference")
# The same host with a manifest that makes UTF-8 its ANSI code page: it
# reaches a file whose name no one ANSI code page can spell, with the DLL
# as it is.
add_executable(sample_host_utf8 sample_host.c sample_host_main_win32.c win32/utf8-code-page.rc)
target_include_directories(sample_host_utf8 PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_options(sample_host_utf8 PRIVATE -static-libgcc)
set(unicode_sample ${CMAKE_CURRENT_BINARY_DIR}/unicode-names/ikon-Ωμέγα-日本.xpm)
configure_file(${PROJECT_SOURCE_DIR}/samples/icon.xpm ${unicode_sample} COPYONLY)

if(XPMPLUGIN_LINUX_BUILD)
  add_test(NAME windows.UnicodeNameFromUtf8Host
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/compare-windows-samples
                   ${XPMPLUGIN_LINUX_BUILD}/tests/sample_host ${XPMPLUGIN_LINUX_BUILD}/libxpmplugin.so
                   $<TARGET_FILE:sample_host_utf8> $<TARGET_FILE:xpmplugin> ${unicode_sample})
  set(windows_hosts sample_host)
  if(TARGET sample_host_stdcall)
    list(APPEND windows_hosts sample_host_stdcall)
  endif()
  foreach(host ${windows_hosts})
    string(REPLACE "sample_host" "Samples" test_name "${host}")
    string(REPLACE "_stdcall" "FromStdcallHost" test_name "${test_name}")
    add_test(NAME windows.${test_name}MatchLinux
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/compare-windows-samples
                     ${XPMPLUGIN_LINUX_BUILD}/tests/sample_host ${XPMPLUGIN_LINUX_BUILD}/libxpmplugin.so
                     $<TARGET_FILE:${host}> $<TARGET_FILE:xpmplugin> ${XPM_SAMPLES})
  endforeach()
endif()

# xpmconv.exe: Windows' own DLLs only, and what it makes of the samples
# judged by the Linux xpmconv's results (formats, standard streams, a batch
# with a bad file, the command line), and compressed XPM refused.
add_test(NAME windows.XpmconvImports
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-windows-dll ${CMAKE_OBJDUMP} ${windows_bits} --program
                 $<TARGET_FILE:xpmconv>)
# Ctrl-C is checked in the 32-bit build only: 64-bit Wine (8.0) does not
# turn a SIGINT into the console's CTRL_C_EVENT for a 64-bit program, so
# the check would only show Wine's gap there.
set(xpmconv_checks formats streams batch compressed options module)
if(windows_bits EQUAL 32)
  list(APPEND xpmconv_checks interrupt)
endif()
if(XPMPLUGIN_LINUX_BUILD)
  foreach(check ${xpmconv_checks})
    add_test(NAME windows.Xpmconv.${check}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-windows-xpmconv ${check}
                     ${XPMPLUGIN_LINUX_BUILD}/tools/xpmconv ${XPMPLUGIN_LINUX_BUILD}/libxpmplugin.so
                     $<TARGET_FILE:xpmconv> ${XPM_SAMPLES})
  endforeach()
endif()

# The double-byte path cases again, in code page 932: Wine takes it from
# LC_ALL, and maps file names to Linux through the same locale, which glibc
# must have; it is compiled into the build tree, not the system. Each case
# must run there, not skip.
set(code_page_932_cases
    write_xpm_win32_test *DoubleByteCharactersKeepTheirSecondByte
    xpmconv_platform_win32_test *DoubleByteCharactersAreNotSplit)
if(TARGET write_xpm_win32_test)
  set(japanese_locale ${CMAKE_CURRENT_BINARY_DIR}/locale)
  file(MAKE_DIRECTORY ${japanese_locale})
  add_test(NAME windows.JapaneseLocale COMMAND localedef -i ja_JP -f UTF-8 ${japanese_locale}/ja_JP.UTF-8)
  set_tests_properties(windows.JapaneseLocale PROPERTIES FIXTURES_SETUP japanese_locale)
  while(code_page_932_cases)
    list(POP_FRONT code_page_932_cases program filter)
    add_test(NAME ${program}.CodePage932
             COMMAND ${program} --gtest_filter=${filter}
                     --gtest_output=xml:${XPM_WINDOWS_REPORTS}/${program}.CodePage932.xml)
    set_tests_properties(${program}.CodePage932 PROPERTIES
                         FIXTURES_REQUIRED japanese_locale
                         ENVIRONMENT "LOCPATH=${japanese_locale};LC_ALL=ja_JP.UTF-8"
                         PASS_REGULAR_EXPRESSION "PASSED  \\] 1 test" FAIL_REGULAR_EXPRESSION "SKIPPED")
  endwhile()
endif()

# The version resource as GetFileVersionInfo reads it.
if(TARGET version_resource_win32_test)
  target_link_libraries(version_resource_win32_test PRIVATE version)
  target_compile_definitions(version_resource_win32_test PRIVATE
    XPMPLUGIN_VERSION="${PROJECT_VERSION}" XPMPLUGIN_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
    XPMPLUGIN_VERSION_MINOR=${PROJECT_VERSION_MINOR} XPMPLUGIN_VERSION_PATCH=${PROJECT_VERSION_PATCH}
    XPMPLUGIN_COPYRIGHT="${XPMPLUGIN_COPYRIGHT}")
endif()

# README-windows.txt's loading example compiles warning-free as C, as it
# stands there: its indented lines between "Loading the DLL" and the
# paragraph after them.
file(READ ${PROJECT_SOURCE_DIR}/docs/README-windows.txt readme_windows)
string(REGEX MATCH "Loading the DLL\n-+\n\n(.*)\nA host that keeps" readme_example "${readme_windows}")
string(REPLACE ";" "@SEMICOLON@" readme_example "${CMAKE_MATCH_1}")
string(REPLACE "\n" ";" readme_example_lines "${readme_example}")
set(readme_example "")
foreach(line ${readme_example_lines})
  string(REGEX REPLACE "^    " "" line "${line}")
  string(APPEND readme_example "${line}\n")
endforeach()
string(REPLACE "@SEMICOLON@" ";" readme_example "${readme_example}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/readme_windows_example.c "${readme_example}")
add_library(readme_windows_example OBJECT ${CMAKE_CURRENT_BINARY_DIR}/readme_windows_example.c)
target_include_directories(readme_windows_example PRIVATE ${PROJECT_SOURCE_DIR}/include)
set_target_properties(readme_windows_example PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)

# The save tests set and read access lists (ADVAPI32, which the DLL itself
# does not import), and kill xpmconv.exe, a host of the DLL, as it saves.
if(TARGET save_replace_win32_test)
  target_link_libraries(save_replace_win32_test PRIVATE advapi32)
  target_compile_definitions(save_replace_win32_test PRIVATE XPMCONV_PATH="$<TARGET_FILE:xpmconv>")
  add_dependencies(save_replace_win32_test xpmconv)
endif()

# libXpm's allocations pass through the test's own malloc.
if(TARGET libxpm_hash_growth_win32_test)
  target_link_options(libxpm_hash_growth_win32_test PRIVATE -Wl,--wrap=malloc)
endif()
