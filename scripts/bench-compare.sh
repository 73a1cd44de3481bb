#!/usr/bin/env bash
# Compares two builds of the benchmarks: runs them in turn, ROUNDS times each
# (default 5), so that a change in the machine's load falls on both, and
# prints the median of every counter of every benchmark, side by side.
#   bash scripts/bench-compare.sh OLD/quibjov_bench NEW/quibjov_bench [ROUNDS] [FILTER]
# FILTER is Google Benchmark's regular expression (default: the whole chain
# at 48 kHz, block 512, the worst block at 96 kHz / 64 and 8 instances in
# lock-step).
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 OLD_BENCH NEW_BENCH [ROUNDS] [FILTER]" >&2
  exit 2
fi
old="$1"
new="$2"
rounds="${3:-5}"
filter="${4:-processTenSeconds/fs:48000/stereo:[01]/block:512|worstBlock/fs:96000/stereo:1/block:64|worstBlockLockStep/instances:8/fs:96000}"
results="$(mktemp)"
trap 'rm -f "$results"' EXIT

for ((round = 1; round <= rounds; ++round)); do
  for side in 1 2; do
    bench="$old"
    [ "$side" = 2 ] && bench="$new"
    # The console report: the name, the times, then counter=value tokens
    # (a rate ends in /s; k, M and G scale). (Its CSV report refuses
    # benchmarks with different counters.)
    "$bench" --benchmark_filter="$filter" --benchmark_color=false 2> /dev/null \
      | awk -v side="$side" '$1 ~ /\// {
          for (i = 2; i <= NF; ++i) {
            if (index($i, "=") == 0) continue
            split($i, kv, "="); value = kv[2]; sub(/\/s$/, "", value)
            scale = 1
            if (value ~ /k$/) scale = 1e3; else if (value ~ /M$/) scale = 1e6; else if (value ~ /G$/) scale = 1e9
            sub(/[kMG]$/, "", value)
            print $1, kv[1], side, value * scale
          } }' >> "$results"
  done
done

# The median of each benchmark, counter and build; then old and new side by side.
printf '%-66s %-20s %10s %10s\n' benchmark counter old new
sort -k1,1 -k2,2 -k3,3 -k4,4g "$results" | awk '
  function flush(   m) {
    if (count == 0) return
    m = count % 2 ? v[(count + 1) / 2] : (v[count / 2] + v[count / 2 + 1]) / 2
    if (side == 2) printf "%-66s %-20s %10.4g %10.4g\n", name, counter, oldMedian, m
    else oldMedian = m
    count = 0
  }
  { if ($1 != name || $2 != counter || $3 != side) { flush(); name = $1; counter = $2; side = $3 } v[++count] = $4 }
  END { flush() }'
