# Read by CPack before it writes the package. The package's times (its ar
# members, tar entries and gzip headers) are SOURCE_DATE_EPOCH's, which CPack
# honours: the last commit's date unless one is given, so that the same
# build packages to the same bytes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_QUIBJOV_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0 AND epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  else()
    message(WARNING "not a git checkout and no SOURCE_DATE_EPOCH: the package takes today's times")
  endif()
endif()
