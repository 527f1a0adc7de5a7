#!/usr/bin/env bash
# Runs every Wine test (tests/wine/test_*.sh) in one bench: one fresh Wine
# prefix and one Xvfb display for the whole run. Each test prints its own
# "N passed, M failed" line; this script sums them and fails when any test
# script failed. Wine and Xvfb are required: a missing one fails the run.
set -u
cd "$(dirname "$0")/../.."
source tests/wine/bench.sh
bench_init

total_passed=0
total_failed=0
status=0
for t in tests/wine/test_*.sh; do
  echo "--- $t"
  out=$(bash "$t" 2>&1)
  rc=$?
  echo "$out"
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' <<<"$out" | tail -1)
  if [[ -n $line ]]; then
    total_passed=$((total_passed + $(cut -d' ' -f1 <<<"$line")))
    total_failed=$((total_failed + $(cut -d' ' -f3 <<<"$line")))
  else
    total_failed=$((total_failed + 1))
  fi
  [[ $rc -eq 0 ]] || status=1
done
echo "wine: $total_passed passed, $total_failed failed"
exit $status
