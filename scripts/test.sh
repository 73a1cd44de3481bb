#!/usr/bin/env bash
# Installs what is needed, builds everything (plug-in, host tool, tests,
# benchmarks), checks formatting and lint, and runs all tests with CTest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh"
bash "$root/scripts/check-style.sh"
ctest --test-dir "$root/build" --output-on-failure
