#!/usr/bin/env bash
# Builds the engine, processor and editor tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitize/ and runs them (CTest label
# "sanitize"; the editor tests include opening and closing the editor 50
# times while another thread processes audio).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup-deps.sh"

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
build="$root/build-sanitize"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIBJOV_SANITIZE=ON \
  -DQUIBJOV_BUILD_BENCH=OFF "${launcher[@]}" > /dev/null
cmake --build "$build" --target quibjov_engine_tests quibjov_plugin_tests quibjov_gui_tests -j "$(nproc)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" -L sanitize --output-on-failure
