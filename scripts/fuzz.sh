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
  bash "$root/scripts/build.sh" fuzz_plugin_state fuzz_state_file fuzz_audio_file fuzz_vst3_state fuzz_lv2_state

# QUIBJOV_FUZZ_RUNS sets the executions of each target (200,000 unless given);
# QUIBJOV_FUZZ_TARGETS, a CTest regular expression, picks targets.
cmake "$root/build-fuzz" -DQUIBJOV_FUZZ_RUNS="${QUIBJOV_FUZZ_RUNS:-200000}" > /dev/null
started="$(mktemp)"
trap 'rm -f "$started"' EXIT
status=0
ctest --test-dir "$root/build-fuzz" -L fuzz -R "${QUIBJOV_FUZZ_TARGETS:-.}" --output-on-failure || status=$?

# Each target's executions and speed, from libFuzzer's final statistics (in
# fork mode, its last progress line).
for log in "$root"/build-fuzz/tests/fuzz/work/*/log-[1-9]*.txt; do
  [ "$log" -nt "$started" ] || continue
  target="$(basename "$(dirname "$log")")"
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)"
  if [ -z "$runs" ]; then
    last="$(grep -E '^#[0-9]+' "$log" | tail -n 1)"
    runs="$(sed -E 's/^#([0-9]+).*/\1/' <<< "$last")"
    rate="$(sed -nE 's/.*exec\/s: ([0-9]+).*/\1/p' <<< "$last")"
  fi
  echo "fuzz_$target: ${runs:-?} executions, ${rate:-?} per second ($log)"
done
exit "$status"
