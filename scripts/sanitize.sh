#!/usr/bin/env bash
# Builds the engine, processor and editor tests, the bundles' hostile-call
# tests and the fuzz targets' replays with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitize/ and runs them (CTest label
# "sanitize"): the VST3 and LV2 bundles, built with the sanitizers too, are
# loaded as hosts load them; every fuzz seed and saved finding is replayed;
# the editor tests include opening and closing the editor 50 times while
# another thread processes audio.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QUIBJOV_BUILD_DIR=build-sanitize \
QUIBJOV_CMAKE_ARGS="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIBJOV_SANITIZE=ON -DQUIBJOV_BUILD_BENCH=OFF" \
  bash "$root/scripts/build.sh" quibjov_engine_tests quibjov_math_tests quibjov_plugin_tests quibjov_gui_tests \
    quibjov_vst3_tests quibjov_lv2_tests fuzz_plugin_state fuzz_state_file fuzz_audio_file fuzz_vst3_state \
    fuzz_lv2_state

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$root/build-sanitize" -L sanitize --output-on-failure
