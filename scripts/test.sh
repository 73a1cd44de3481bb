#!/usr/bin/env bash
# Installs what is needed, builds everything (plug-in, host tool, tests,
# benchmarks) and runs all tests with CTest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh"
ctest --test-dir "$root/build" --output-on-failure
