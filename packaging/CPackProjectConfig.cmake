# Read by CPack before it writes the package, so that the same build
# packages to the same bytes.
#
# The package's times (its ar members, tar entries and gzip headers) are
# SOURCE_DATE_EPOCH's, which CPack honours: the last commit's date unless one
# is given.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_QUIBJOV_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0 AND epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  else()
    message(WARNING "not a git checkout and no SOURCE_DATE_EPOCH: the package takes today's times")
  endif()
endif()

# The folders the install makes on the way (usr/, usr/share/, ...) and the
# package's own members take their modes from the umask: under 077 the package
# would install folders no one else can read. Only 022 gives Debian's modes.
execute_process(COMMAND sh -c umask OUTPUT_VARIABLE quibjov_umask OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT quibjov_umask MATCHES "^0*22$")
  message(FATAL_ERROR "the package's folders would take the umask ${quibjov_umask}: package with umask 022 "
                      "(scripts/package.sh does)")
endif()
