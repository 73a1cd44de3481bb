#!/usr/bin/env bash
# Exhaustive check of the engine's own elementary functions (src/engine/CrMath.h):
# every one of the 2^32 float inputs of each function against its correctly
# rounded result (the C library's double function, and MPFR wherever that lies
# near a rounding boundary). Arguments name functions (exp exp2 exp10 log2
# tanh cos sin tan); none: all. Prints, per function, the inputs checked, the
# MPFR calls, the mismatches and the time; exits 1 on any mismatch.
# About 30-100 s per function on two cores. Not part of the test command, which
# keeps a fast check of a million inputs per function and every hard case.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh" quibjov-check-math > /dev/null
"$root/${QUIBJOV_BUILD_DIR:-build}/tests/quibjov-check-math" "$@"
