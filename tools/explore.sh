#!/usr/bin/env bash
# The generated tests with fresh seeds: ROUNDS rounds, each with one new seed in
# STIRLING_TEST_SEED for every generated test. make test runs them with their fixed seeds only, so
# that its verdict never changes from one run to the next; this is where new failures are found.
# Every failing test is printed with the one command that replays it; a seed found so should
# become a fixed case of its test. Exits 1 when any round failed.
#
#   tools/explore.sh BUILD [ROUNDS]
set -uo pipefail
build=${1:?usage: tools/explore.sh BUILD [ROUNDS]}
rounds=${2:-5}
jobs=$(nproc 2>/dev/null || echo 4)
# The tests that draw their cases from STIRLING_TEST_SEED: a new generated test adds its name.
generated='^((plain|counted|forced_avx512|forced_avx2|forced_plain)\.)?KernelOracle|^Messages\.EveryMessageWhole|^ReadTableGenerated\.'
generated+='|^PlotGeometry\.(OfCyclesThatCrowdTheLabels|TickLabelsReadBackAsTheirTicks'
generated+='|OfGeneratedCyclesDegenerateOnesIncluded)$|^free_format_against_the_model$'
generated+='|^Thermodynamics\.ResidualsWithinRounding|^cycle_figures_against_the_model$'

failed=0
for ((round = 1; round <= rounds; round++)); do
  seed=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')
  echo "round $round of $rounds: STIRLING_TEST_SEED=$seed"
  log=$(STIRLING_TEST_SEED=$seed ctest --test-dir "$build" -R "$generated" -j "$jobs" 2>&1)
  names=$(printf '%s\n' "$log" | awk '/^The following tests FAILED:/ { on = 1; next }
    on && $2 == "-" { print $3 }')
  if [ -z "$(printf '%s\n' "$log" | grep -E '^100% tests passed')" ] && [ -z "$names" ]; then
    printf '%s\n' "$log" | tail -20
    echo "round $round: ctest did not run the generated tests"
    exit 1
  fi
  for name in $names; do
    failed=1
    echo "FAILED with seed $seed: $name; replay it with"
    echo "  STIRLING_TEST_SEED=$seed ctest --test-dir $build -R '^${name//./\\.}\$' --output-on-failure"
  done
done
if [ "$failed" -eq 0 ]; then echo "every generated test passed $rounds fresh seeds"; fi
exit "$failed"
