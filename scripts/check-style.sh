#!/usr/bin/env bash
# Checks the project's own C++ sources: clang-format (the style in
# .clang-format) on everything, clang-tidy (the checks in .clang-tidy) on
# src/ and tools/. Needs a configured build (compile_commands.json) in build/
# or in QUIBJOV_BUILD_DIR. `--fix` reformats in place instead of checking.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/${QUIBJOV_BUILD_DIR:-build}"
cd "$root"

mapfile -t all < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'tools/*.cpp' 'tools/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h')

if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${all[@]}"
  exit 0
fi

echo "style: clang-format on ${#all[@]} files"
clang-format --dry-run --Werror "${all[@]}"

if [ ! -f "$build/compile_commands.json" ]; then
  echo "style: no compile_commands.json in $build; build first" >&2
  exit 1
fi
mapfile -t units < <(git ls-files -- 'src/*.cpp' 'tools/*.cpp')
echo "style: clang-tidy on ${#units[@]} files"
printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option 2> >(grep -v 'warnings generated' >&2)
echo "style: clean"
