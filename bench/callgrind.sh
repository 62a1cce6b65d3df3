#!/usr/bin/env bash
# Instructions executed by the whole program on a full 100-row table, against a C program that
# only prints one line with puts, both counted by callgrind (a count, not a time: it repeats
# exactly).
#   bench/callgrind.sh [build-dir]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# 99 states one every 360/99 degrees of the example's cycle, and the closing row.
awk 'BEGIN { pi = atan2(0, -1);
  for (k = 0; k <= 99; ++k) { th = 2 * pi * (k % 99) / 99;
    printf "%8.2f %9.4f\n", 600 - 250 * sin(th - pi / 6), 1 / (0.100 + 0.035 * cos(th)) } }' \
  > "$dir/stirling.dat"

instructions() {
  (cd "$dir" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 >/dev/null |
    sed -n 's/.*Collected : *//p')
}
program=$(instructions "$build/stirling")
baseline=$(instructions "$build/bench/one_line")
awk -v p="$program" -v b="$baseline" 'BEGIN {
  printf "stirling on 100 rows: %9d instructions\nC one-line program:   %9d instructions\n", p, b
  printf "ratio: %.3f\n", p / b }'
