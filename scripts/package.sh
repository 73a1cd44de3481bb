#!/usr/bin/env bash
# Builds the Debian package from the release build (build/, without the
# tests): build/package/quibjov_<version>_<arch>.deb, whose path it prints.
# Install it with: sudo apt-get install ./build/package/quibjov_*.deb
# `package.sh arm64` cross-builds the ARM64 package instead, from build-arm64/:
# build-arm64/package/quibjov_<version>_arm64.deb.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
case "${1:-}" in
  "") build="$root/build" ;;
  arm64) export QUIBJOV_TARGET=arm64; build="$root/build-arm64" ;;
  *) echo "usage: package.sh [arm64]" >&2; exit 2 ;;
esac
QUIBJOV_TESTS=OFF QUIBJOV_BUILD_DIR="$(basename "$build")" bash "$root/scripts/build.sh" \
  Quibjov_VST3 Quibjov_LV2 Quibjov_Standalone quibjov-render quibjov_presets quibjov_package_docs >&2
rm -f "$build"/package/quibjov_*.deb
# The folders the install makes and the package's members take their modes
# from the umask: Debian's are 022's.
umask 022
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build/package" >&2
ls "$build"/package/quibjov_*.deb
