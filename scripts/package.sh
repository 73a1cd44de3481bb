#!/usr/bin/env bash
# Builds the Debian package from the release build (build/, without the
# tests): build/package/quibjov_<version>_<arch>.deb, whose path it prints.
# Install it with: sudo apt-get install ./build/package/quibjov_*.deb
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QUIBJOV_TESTS=OFF bash "$root/scripts/build.sh" \
  Quibjov_VST3 Quibjov_LV2 Quibjov_Standalone quibjov-render quibjov_presets quibjov_package_docs >&2
rm -f "$root"/build/package/quibjov_*.deb
cpack -G DEB --config "$root/build/CPackConfig.cmake" -B "$root/build/package" >&2
ls "$root"/build/package/quibjov_*.deb
