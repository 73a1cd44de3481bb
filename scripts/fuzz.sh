#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/ and runs them (CTest label "fuzz"):
# each target fuzzes a copy of its seed corpus (tests/fuzz/corpus/) for at
# least 200,000 runs, and replays its seeds and saved findings
# (tests/fuzz/regressions/) once. Any finding fails the run and is kept in
# build-fuzz/tests/fuzz/findings/<target>/, which no run clears; the failure
# names each new finding with the command that replays it. Inputs known to
# fail still (tests/fuzz/open/) are left out, so that they stop no target.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# build.sh installs the dependencies, with clang and the libFuzzer and
# sanitizer runtimes that clang only recommends.
# fuzz-sndfile.sh builds libsndfile with the sanitizers and coverage too.
sndfile="$(bash "$root/scripts/fuzz-sndfile.sh")"
QUIBJOV_EXTRA_PACKAGES="clang libclang-rt-dev" \
CC=clang CXX=clang++ \
QUIBJOV_BUILD_DIR=build-fuzz \
QUIBJOV_CMAKE_ARGS="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIBJOV_FUZZ=ON -DQUIBJOV_BUILD_BENCH=OFF -DQUIBJOV_FUZZ_SNDFILE=$sndfile" \
  bash "$root/scripts/build.sh" fuzz_plugin_state fuzz_state_file fuzz_audio_file

ctest --test-dir "$root/build-fuzz" -L fuzz --output-on-failure
