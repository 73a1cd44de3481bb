#!/usr/bin/env bash
# Builds the engine, processor and editor tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitize/ and runs them (CTest label
# "sanitize"; the editor tests include opening and closing the editor 50
# times while another thread processes audio).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QUIBJOV_BUILD_DIR=build-sanitize \
QUIBJOV_CMAKE_ARGS="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIBJOV_SANITIZE=ON -DQUIBJOV_BUILD_BENCH=OFF" \
  bash "$root/scripts/build.sh" quibjov_engine_tests quibjov_math_tests quibjov_plugin_tests quibjov_gui_tests

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$root/build-sanitize" -L sanitize --output-on-failure
