#!/usr/bin/env bash
# Builds the threads test with ThreadSanitizer in build-tsan/ and runs it
# (CTest label "tsan"): the audio thread processes while other threads save
# and restore the state and automate every parameter, and the message thread
# opens and closes the editor. Any report fails the run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QUIBJOV_BUILD_DIR=build-tsan \
QUIBJOV_CMAKE_ARGS="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIBJOV_TSAN=ON -DQUIBJOV_BUILD_BENCH=OFF" \
  bash "$root/scripts/build.sh" quibjov_threads_tests

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
ctest --test-dir "$root/build-tsan" -L tsan --output-on-failure
