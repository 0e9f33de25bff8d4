#!/usr/bin/env bash
# Measures the card typer under Wine against the simulated reader, beside a
# USB-serial cable and a scale of the same bridge: idle CPU with a reader and
# no card, the time from a card appearing on the reader to its last keystroke
# arriving in the focused window (twenty cards), the typer's listings of the
# devices and its CPU over a minute without a reader, and the time from a
# device change reported as Windows does (the reader plugged in with a card
# on it) to that card typed. Also reports the Wine server's CPU over each run.
#
# Card to last keystroke mixes the phase of the polling cycle, the reader
# exchanges and Wine's cost of typing. The first two are held against the
# cycle natively, in virtual time (make bench); here the typing alone is held
# against its floor: from the card code posted to its last key message, beside
# the same key events sent by a bare program with one SendInput call
# (kwg40-typing.exe and sendinput-floor.exe, both timed by the same window).
# The post itself is not visible from outside, so the typer runs with beeping
# on: its polling thread posts WM_CARDCODE and goes straight on to the beep
# request, with no sleep between, so that frame's line appearing in the
# driver's log (ZXSIM_LOG, read as it grows every millisecond) marks the post
# to within about a millisecond. Needs: make build-win64.
#
#   tools/bench-kwg40.sh [DIR ...]
#
# DIR: where KWG40.exe and the libraries it ships with come from (default
# build/win64/bin). Several are measured one after the other with the same
# simulated driver and the same measuring programs: before and after a change
# in one run, e.g. tools/bench-kwg40.sh ../main/build/win64/bin build/win64/bin
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/win64/bin
dir=build/bench/kwg40
export ZXSIM_SCENARIO=$PWD/$dir/sim.scn
export ZXSIM_LOG=$PWD/$dir/sim.log

# The Wine server of our prefix works in a directory named by the prefix's device and inode.
prefix=${WINEPREFIX:-$PWD/build/wineprefix}
server_dir=$(printf 'server-%x-%x' "$(stat -c %d "$prefix")" "$(stat -c %i "$prefix")")
server_ticks() {
  local pid
  for pid in $(pgrep -x 'wineserver(64)?' || true); do
    if [ "$(basename "$(readlink "/proc/$pid/cwd" 2>/dev/null)")" = "$server_dir" ]; then
      awk '{print $14 + $15}' "/proc/$pid/stat"
      return
    fi
  done
  echo 0
}

if [ "${1:-}" = "--on-display" ]; then
  tools/runners/wine-run.sh "$bin/kwg40-demo.exe" "Z:$PWD/$dir" bench | tr -d '\r' &
  demo=$!
  sleep 5
  t0=$(date +%s.%N) s0=$(server_ticks)
  wait $demo
  awk -v s0="$s0" -v s1="$(server_ticks)" -v t0="$t0" -v t1="$(date +%s.%N)" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { if (s1 > 0) printf "Wine server CPU over the same run: %.2f %% of one core\n", 100 * (s1 - s0) / hz / (t1 - t0) }'
  tools/runners/wine-run.sh "$bin/kwg40-typing.exe" "Z:$PWD/$dir" "Z:$PWD/$bin/sendinput-floor.exe" | tr -d '\r'
  exit
fi

[ $# -gt 0 ] || set -- "$bin"
for typer_bin in "$@"; do
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$typer_bin"/{KWG40.exe,KWG40.lc3,ZXD25.dll,ZXx12.dll} "$dir"/
  cp "$bin"/ftd2xx.dll "$dir"/
  touch "$dir/reader.on"
  echo "== KWG40.exe from $typer_bin"
  cat >"$dir/sim.scn" <<SCN
[device]
manufacturer = FTDI
description = USB Serial Cable
pid = 0x6001
serial_text = FT1CABLE

[device]
manufacturer = FTDI
description = Scale
pid = 0x6015
serial_text = FT2SCALE

[device]
manufacturer = ZX
description = ZX-D25 Reader
pid = 0xE3B5
serial = E3 B5 05 0C 41 11 13 46
plugged_while = Z:$PWD/$dir/reader.on

[card]
type = a
uid = 04 A1 B2 C3
present_while = Z:$PWD/$dir/card.on
SCN
  tools/runners/wine-server.sh -k >/dev/null 2>&1 || true
  tools/runners/wine-server.sh -w >/dev/null 2>&1 || true
  xvfb-run -a -s "-screen 0 1024x768x24" "$0" --on-display
  tools/runners/wine-server.sh -k >/dev/null 2>&1 || true
done
