#!/usr/bin/env bash
# Configures and builds the project after making sure every dependency is
# installed. Arguments are CMake targets (none: everything). The build goes to
# build/ in Release unless QUIBJOV_BUILD_DIR names another folder of the
# project; QUIBJOV_CMAKE_ARGS adds configure options. QUIBJOV_TESTS=OFF builds
# without the tests and benchmarks, and installs only what the plug-in, the
# host tool and the Debian package need. QUIBJOV_TARGET=arm64 cross-builds
# for ARM64 (cmake/aarch64-linux-gnu.cmake) into build-arm64/, without the
# tests and benchmarks; QUIBJOV_TARGET=arm64-engine cross-builds the engine
# and its tests alone (no JUCE) into build-arm64-engine/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cross=()
if [ "${QUIBJOV_TARGET:-}" = "arm64" ]; then
  bash "$root/scripts/setup-deps.sh" --arm64
  QUIBJOV_TESTS=OFF
  QUIBJOV_BUILD_DIR="${QUIBJOV_BUILD_DIR:-build-arm64}"
  cross=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake")
elif [ "${QUIBJOV_TARGET:-}" = "arm64-engine" ]; then
  QUIBJOV_BUILD_DIR="${QUIBJOV_BUILD_DIR:-build-arm64-engine}"
  cross=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" -DQUIBJOV_WITH_JUCE=OFF -DQUIBJOV_BUILD_BENCH=OFF)
elif [ -n "${QUIBJOV_TARGET:-}" ]; then
  echo "build: unknown target '${QUIBJOV_TARGET}' (arm64, arm64-engine, or none for this machine)" >&2
  exit 2
fi
if [ "${QUIBJOV_TESTS:-ON}" = "OFF" ]; then
  bash "$root/scripts/setup-deps.sh"
  scope=(-DQUIBJOV_BUILD_TESTS=OFF -DQUIBJOV_BUILD_BENCH=OFF)
else
  bash "$root/scripts/setup-deps.sh" --tests
  scope=(-DQUIBJOV_BUILD_TESTS=ON -DQUIBJOV_BUILD_BENCH=ON)
fi

# Dates compiled in (JUCE's compilation date) are the last commit's, so that
# the same source builds the same bytes.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && epoch="$(git -C "$root" log -1 --format=%ct 2> /dev/null)"; then
  export SOURCE_DATE_EPOCH="$epoch"
fi
build="$root/${QUIBJOV_BUILD_DIR:-build}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
read -r -a extra <<< "${QUIBJOV_CMAKE_ARGS:-}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "${scope[@]}" "${cross[@]}" "${extra[@]}" > /dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" "${targets[@]}" -j "$(nproc)"
