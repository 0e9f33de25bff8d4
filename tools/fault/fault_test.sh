#!/usr/bin/env bash
# A Windows program that crashes ends at once with its exception code and a
# line naming the fault: no debugger starts (under the emulator Wine's cannot
# attach and hangs the test until its timeout).
# Usage: fault_test.sh [--emulated] RUN_SCRIPT FAULT_EXE
# --emulated: the 32-bit runner, where qemu-user hands Wine the page fault as
# an illegal instruction at the faulting mov, and the runner takes that for
# the emulator's own fault and runs the program once more.
set -uo pipefail
emulated=""
[ "${1:-}" = --emulated ] && { emulated=1; shift; }
[ $# -eq 2 ] || { echo "usage: $0 [--emulated] RUN_SCRIPT FAULT_EXE" >&2; exit 2; }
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
grep -Eq "Register dump|Backtrace:" <<<"$out" && fail "a debugger ran"
runs=$(grep -c "writing through a null pointer" <<<"$out")
[ "$runs" -ge 1 ] || fail "the program did not run"
# The exit status keeps the exception code's low byte: 0xC0000005, an access
# violation, or under the emulator 0xC000001D, an illegal instruction.
if grep -q "Unhandled page fault on write access to 0*00000000 " <<<"$out"; then
  [ "$rc" -eq 5 ] || fail "exit status $rc after a page fault, not 5 (0xC0000005)"
  [ "$runs" -eq 1 ] || fail "a page fault was run $runs times"
elif [ -n "$emulated" ] && grep -q "Unhandled illegal instruction at address " <<<"$out"; then
  [ "$rc" -eq 29 ] || fail "exit status $rc after an illegal instruction, not 29 (0xC000001D)"
  [ "$runs" -le 2 ] || fail "the emulator's fault was run $runs times, not at most twice"
else
  fail "no line names the fault"
fi
[ $failures -eq 0 ]
