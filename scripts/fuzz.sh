#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/ and runs them (CTest label "fuzz"):
# each target fuzzes a copy of its seed corpus (tests/fuzz/corpus/) for at
# least 200,000 runs, and replays its seeds and saved findings
# (tests/fuzz/regressions/) once. Any finding fails the run; the input that
# caused it is left in build-fuzz/tests/fuzz/work/<target>/findings/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# clang, and the libFuzzer and sanitizer runtimes that it only recommends.
missing=()
for p in clang libclang-rt-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "fuzz: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# build.sh installs the other dependencies.
CC=clang CXX=clang++ \
QUIBJOV_BUILD_DIR=build-fuzz \
QUIBJOV_CMAKE_ARGS="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIBJOV_FUZZ=ON -DQUIBJOV_BUILD_BENCH=OFF" \
  bash "$root/scripts/build.sh" fuzz_plugin_state fuzz_state_file fuzz_audio_file

ctest --test-dir "$root/build-fuzz" -L fuzz --output-on-failure
