#!/usr/bin/env bash
# A Windows program that crashes ends at once with its exception code and a
# line naming the fault: no debugger starts (under the emulator Wine's cannot
# attach and hangs the test until its timeout).
# Usage: fault_test.sh RUN_SCRIPT FAULT_EXE
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: $0 RUN_SCRIPT FAULT_EXE" >&2; exit 2; }
run=$1 exe=$2
# A hang guard, far above a program start under the emulator.
limit=60

start=$SECONDS
out=$(cd "$(dirname "$exe")" && timeout -k 5 "$limit" "$run" "./$(basename "$exe")" 2>&1)
rc=$?
echo "$out"
echo "exit status $rc after $((SECONDS - start)) s"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ "$rc" -ne 124 ] && [ "$rc" -ne 137 ] || fail "the crashed program still ran after $limit s (a debugger waiting?)"
grep -q "writing through a null pointer" <<<"$out" || fail "the program did not run"
# 0xC0000005, an access violation, as the low byte a Unix exit status keeps.
[ "$rc" -eq 5 ] || fail "exit status $rc, not 5 (0xC0000005, access violation)"
grep -q "Unhandled page fault on write access to 0*00000000" <<<"$out" || fail "no line names the fault"
[ $failures -eq 0 ]
