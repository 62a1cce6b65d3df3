#!/usr/bin/env bash
# Instructions executed by the whole program on a full 100-row table, against a C program that
# only prints one line with puts, both counted by callgrind (a count, not a time: it repeats
# exactly), for the program of each build named. A fully static program (one with no program
# interpreter) must stay within 2.5 times the C program: it fails the run otherwise.
#   bench/callgrind.sh [build-dir...]     (default: build)
set -euo pipefail
(($# > 0)) || set -- build
valgrind=$(command -v valgrind) ||
  { echo "make callgrind needs valgrind (Debian: valgrind)" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# 99 states one every 360/99 degrees of the example's cycle, and the closing row.
awk 'BEGIN { pi = atan2(0, -1);
  for (k = 0; k <= 99; ++k) { th = 2 * pi * (k % 99) / 99;
    printf "%8.2f %9.4f\n", 600 - 250 * sin(th - pi / 6), 1 / (0.100 + 0.035 * cos(th)) } }' \
  > "$dir/stirling.dat"

# Each program runs with an empty environment: the C library's start looks at every variable
# (some 500 instructions each, in either program), so that the counts repeat from any shell, make
# or CI alike; and with none the ratio is at its highest. A program that fails, or a count that
# is missing, is told and fails the run, with what valgrind said.
instructions() {
  local log="$dir/valgrind.log" count
  if ! (cd "$dir" && env -i "$valgrind" --tool=callgrind --callgrind-out-file=/dev/null "$1" \
    >/dev/null 2>"$log"); then
    echo "$1 failed under valgrind:" >&2
    cat "$log" >&2
    return 1
  fi
  count=$(sed -n 's/.*Collected : *//p' "$log")
  if [ -z "$count" ]; then
    echo "no instruction count from valgrind for $1:" >&2
    cat "$log" >&2
    return 1
  fi
  echo "$count"
}
first=$(cd "$1" && pwd)
baseline=$(instructions "$first/bench/one_line")
printf '%-34s %12s %7s\n' "program" "instructions" "ratio"
printf '%-34s %12d %7s\n' "C one-line program" "$baseline" "1"
status=0
for build in "$@"; do
  program=$(cd "$build" && pwd)/stirling
  # The headers whole before they are searched: grep -q may leave a pipe early, and a readelf
  # stopped by SIGPIPE would make a dynamic program pass for a static one under pipefail.
  headers=$(LC_ALL=C readelf -l "$program")
  if [[ $headers == *INTERP* ]]; then link=dynamic; else link=static; fi
  count=$(instructions "$program")
  ratio=$(awk -v p="$count" -v b="$baseline" 'BEGIN { printf "%.2f", p / b }')
  printf '%-34s %12d %7s\n' "$build/stirling ($link)" "$count" "$ratio"
  if [ "$link" = static ] && awk -v r="$ratio" 'BEGIN { exit !(r > 2.5) }'; then
    echo "the fully static program runs more than 2.5 times the C program's instructions" >&2
    status=1
  fi
done
exit $status
