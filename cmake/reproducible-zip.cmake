# SPDX-License-Identifier: MIT
# Run by CPack once it has written the ZIP (CPACK_PACKAGE_FILES): each entry
# gets the time SOURCE_DATE_EPOCH names, else the last commit's, and the
# entries their names' order (tools/reproducible-zip), so that the ZIP of one
# commit is the same file wherever, whenever and under whatever umask and
# time zone it is built. A tree that is no git checkout and names no time
# gets 1980-01-01, the earliest a ZIP entry can say.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${CPACK_XPMPLUGIN_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    set(epoch 0)
  endif()
endif()
foreach(file ${CPACK_PACKAGE_FILES})
  execute_process(COMMAND ${CPACK_XPMPLUGIN_SOURCE_DIR}/tools/reproducible-zip ${file} ${epoch}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "tools/reproducible-zip could not rewrite ${file}")
  endif()
endforeach()
