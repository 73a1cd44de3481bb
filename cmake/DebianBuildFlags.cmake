# Debian's build flags, as Debian builds its own packages: dpkg-buildflags
# with every hardening feature (stack protector, _FORTIFY_SOURCE, format
# checks, read-only relocations, immediate binding), for the project's code
# and JUCE's modules alike, in every build of this machine's or ARM64's.
#
# - The optimisation and debug levels stay the build type's (Release: -O3, no
#   -g): the sound and the benchmarks are those of -O3, and the package's
#   binaries are stripped.
# - Build paths are mapped to relative ones, the project's and the JUCE
#   tree's, so that no folder name reaches a binary.
# - Control-flow protection and stack-clash protection, which Debian 12's dpkg
#   does not give yet (Debian 13's does): -fcf-protection on x86-64,
#   -mbranch-protection=standard on ARM64.
# - Sanitizer and fuzzing builds go without: _FORTIFY_SOURCE's checked
#   functions bypass the sanitizers' own checks of the same calls.
# The options are added before any target exists, so the engine's own
# exact-math options (-ffp-contract=off, no fast-math), added per target and
# per file, come after them on every command line.
option(QUIBJOV_DEBIAN_BUILD_FLAGS "Build with Debian's build flags (dpkg-buildflags, hardening=+all)" ON)
if(NOT QUIBJOV_DEBIAN_BUILD_FLAGS OR QUIBJOV_SANITIZE OR QUIBJOV_TSAN OR QUIBJOV_FUZZ
   OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()

find_program(QUIBJOV_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT QUIBJOV_DPKG_BUILDFLAGS)
  message(FATAL_ERROR "dpkg-buildflags (package dpkg-dev) is needed, or configure with -DQUIBJOV_DEBIAN_BUILD_FLAGS=OFF")
endif()
set(buildflags_env DEB_BUILD_MAINT_OPTIONS=hardening=+all)
if(CMAKE_CROSSCOMPILING)
  list(APPEND buildflags_env DEB_HOST_ARCH=${QUIBJOV_DEB_ARCH})
endif()

function(quibjov_dpkg_buildflags variable out)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${buildflags_env} "${QUIBJOV_DPKG_BUILDFLAGS}" --get ${variable}
                  OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(value UNIX_COMMAND "${value}")
  list(FILTER value EXCLUDE REGEX "^-(g[0-9]*|O.*|ffile-prefix-map=.*)$")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

quibjov_dpkg_buildflags(CPPFLAGS debian_cppflags)
quibjov_dpkg_buildflags(CFLAGS debian_cflags)
quibjov_dpkg_buildflags(CXXFLAGS debian_cxxflags)
quibjov_dpkg_buildflags(LDFLAGS debian_ldflags)

set(debian_newer_flags -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  list(APPEND debian_newer_flags -fcf-protection)
  # The linker marks a binary as protected (IBT, SHSTK) only when every input
  # is. Debian 12's glibc start-up objects (Scrt1.o, crti.o, crtn.o, the atexit
  # of libc_nonshared.a) are not marked, though they hold only plain calls and
  # returns; everything compiled here is. So the mark is asked for.
  list(APPEND debian_ldflags -Wl,-z,ibt -Wl,-z,shstk)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  list(APPEND debian_newer_flags -mbranch-protection=standard)
endif()

# The project's root covers the JUCE tree fetched into .deps/; a JUCE tree
# elsewhere gets a map of its own.
set(prefix_maps "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")
file(RELATIVE_PATH juce_in_project "${PROJECT_SOURCE_DIR}" "${QUIBJOV_JUCE_DIR}")
if(juce_in_project MATCHES "^\\.\\./")
  list(APPEND prefix_maps "-ffile-prefix-map=${QUIBJOV_JUCE_DIR}=juce")
endif()

foreach(flag IN LISTS debian_cppflags)
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:${flag}>)
endforeach()
foreach(flag IN LISTS debian_cflags)
  add_compile_options($<$<COMPILE_LANGUAGE:C>:${flag}>)
endforeach()
foreach(flag IN LISTS debian_cxxflags)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:${flag}>)
endforeach()
foreach(flag IN LISTS debian_newer_flags prefix_maps)
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:${flag}>)
endforeach()
add_link_options(${debian_ldflags})
set(QUIBJOV_HARDENED ON)
