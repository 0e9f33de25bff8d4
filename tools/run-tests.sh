#!/usr/bin/env bash
# Runs every preset's CTest suite and ends with one summary line.
set -uo pipefail
cd "$(dirname "$0")/.."

# One virtual display for every Windows program of the run: Wine ties its
# desktop to the first display it meets and keeps it while the prefix is alive.
xvfb_pid=""
win32=""
[[ " $* " == *" win32 "* ]] && win32=1
stop_display() {
  tools/runners/wine-server.sh -k >/dev/null 2>&1 || true
  [ -n "$win32" ] && tools/runners/win32-runner.sh stop >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  return 0
}
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
      xvfb_pid=$!
      export DISPLAY=":$n"
      break
    fi
  done
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.1; done
fi
trap stop_display EXIT
# A Wine server left from an earlier run (or the prefix's first boot) may hold
# another display, or none: end it so this run's programs start a fresh one.
tools/runners/wine-server.sh -k >/dev/null 2>&1 || true
tools/runners/wine-server.sh -w >/dev/null 2>&1 || true

passed=0 failed=0 status=0

# The 32-bit runner: made on first use (minutes), reused after. Without it the
# 32-bit tests fail, each naming what is missing.
if [ -n "$win32" ]; then
  start=$SECONDS
  if tools/runners/win32-runner.sh setup && tools/runners/win32-runner.sh server; then
    echo "== 32-bit runner ready ($((SECONDS - start)) s)"
  else
    echo "== 32-bit runner NOT ready: the win32 tests cannot run"
    status=1
  fi
fi

for preset in "$@"; do
  echo "== $preset tests"
  start=$SECONDS
  log=$(mktemp)
  # Under qemu-user a 32-bit program now and then dies of an emulator fault
  # ("illegal instruction" at a plain mov); the runner runs such a program
  # once more itself. A 32-bit test that still timed out (a hang of the
  # emulator's own) gets one more try here.
  repeat=()
  [ "$preset" = win32 ] && repeat=(--repeat after-timeout:2)
  ctest --preset "$preset" -j2 "${repeat[@]}" 2>&1 | tee "$log"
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
  echo "== $preset tests took $((SECONDS - start)) s"
done
echo
echo "Summary: $passed passed, $failed failed"
exit $status
