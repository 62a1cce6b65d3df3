#!/bin/sh
# Runs two copies of the suite's tests that use files and processes at the same time, as two CI
# jobs or two clones on one machine would; both must pass. A temporary folder or file with a
# fixed name makes one copy trip over the other.
#   two_suites_at_once.sh TEST_PROGRAM GTEST_FILTER
set -u
exe=$1
filter=$2
logs=$(mktemp -d "${TMPDIR:-/tmp}/stirling_two_suites_XXXXXX") || exit 1
trap 'rm -rf "$logs"' EXIT
"$exe" --gtest_filter="$filter" --gtest_repeat=2 >"$logs/first" 2>&1 &
first=$!
"$exe" --gtest_filter="$filter" --gtest_repeat=2 >"$logs/second" 2>&1 &
second=$!
wait "$first"
first_status=$?
wait "$second"
second_status=$?
if [ "$first_status" -ne 0 ] || [ "$second_status" -ne 0 ]; then
  cat "$logs/first" "$logs/second"
  echo "two copies at once: exit statuses $first_status and $second_status"
  exit 1
fi
grep -h "PASSED" "$logs/first" "$logs/second"
