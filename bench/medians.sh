#!/usr/bin/env bash
# medians.sh [RUNS] [BUILD] — runs the native benchmarks RUNS times (default
# 5) from an optimised build tree (default build/linux-release, already
# built) and prints, per ratio, every run's figure and their median.
set -euo pipefail
runs=${1:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$root/build/linux-release}
lines=$(mktemp)
trap 'rm -f "$lines"' EXIT
for ((run = 1; run <= runs; ++run)); do
  for program in dblib_fetch_benchmark driver_fetch_benchmark execute_benchmark; do
    "$build/bench/$program" --benchmark_color=false >"$lines.out" 2>&1 ||
      { cat "$lines.out" >&2; exit 1; }
    grep '^ratio ' "$lines.out" >>"$lines" || true
  done
  echo "run $run of $runs done" >&2
done
rm -f "$lines.out"
# "ratio LABEL VALUE goal ..." with a label of one or two words.
awk '
  {
    label = $2; i = 3
    if ($3 !~ /^[0-9.]+$/) { label = label " " $3; i = 4 }
    values[label] = values[label] " " $i
    goal[label] = $(i + 2) " " $(i + 3)
    if (!(label in order)) { order[label] = ++count; labels[count] = label }
  }
  END {
    for (k = 1; k <= count; ++k) {
      label = labels[k]
      n = split(substr(values[label], 2), v, " ")
      for (a = 1; a <= n; ++a) for (b = a + 1; b <= n; ++b) if (v[b] + 0 < v[a] + 0) { t = v[a]; v[a] = v[b]; v[b] = t }
      median = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
      line = ""
      for (a = 1; a <= n; ++a) line = line " " v[a]
      printf "%-14s median %6.2f  goal %-8s runs (sorted):%s\n", label, median, goal[label], line
    }
  }' "$lines"
