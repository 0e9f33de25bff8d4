#!/usr/bin/env bash
# Runs every preset's CTest suite and ends with one summary line.
set -uo pipefail
cd "$(dirname "$0")/.."

passed=0 failed=0 status=0
for preset in "$@"; do
  echo "== $preset tests"
  log=$(mktemp)
  ctest --preset "$preset" -j2 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  rm -f "$log"
  if [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1]))
    passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  else
    echo "no tests ran for $preset"  # a build that registered nothing is a failure
    status=1
  fi
  [ "$rc" -eq 0 ] || status=1
done
echo
echo "Summary: $passed passed, $failed failed"
exit $status
