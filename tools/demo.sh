#!/usr/bin/env bash
# Shows the product at work against simulated readers, without hardware:
# the real 64-bit ZXD25.dll, driven by zxd25-tool under Wine, over the
# ftd2xx.dll test double serving a scenario file; then libzxd25.so with the
# Linux zxd25-tool natively, over the same double built as libftd2xx.so.
set -euo pipefail
cd "$(dirname "$0")/.."

# Inside the virtual display: the card typer and a window of ours, then a
# screenshot of both once the typer's dialog is open.
if [ "${1:-}" = "--kwg40-on-display" ]; then
  dir=$2 shot=$3 then=$4
  rm -f "$dir/ready" "$dir/shot.done"
  tools/runners/wine-run.sh build/win64/bin/kwg40-demo.exe "Z:$PWD/$dir" "$then" | tr -d '\r' &
  demo=$!
  for _ in $(seq 600); do [ -f "$dir/ready" ] && break; sleep 0.1; done
  [ -f "$dir/ready" ] && import -window root "$shot"
  touch "$dir/shot.done"
  wait $demo
  tools/runners/wine-server.sh -k >/dev/null 2>&1 || true
  exit
fi
scenario=sim/scenarios/demo.scn
bin=build/win64/bin
run() { echo; echo "\$ zxd25-tool $*"; ZXSIM_SCENARIO=$PWD/$scenario tools/runners/wine-run.sh "$bin/zxd25-tool.exe" "$@" | tr -d '\r'; }

echo "== The simulated bus ($scenario), listed natively with the raw serial strings"
build/native/bin/zxsim-demo "$scenario"
echo
echo "== The reader library under Wine: two readers listed (the cable and the"
echo "   reader another program holds are skipped), one opened"
run list
run open 1
run open 5 || true
echo
echo "== Reading the cards in the readers' fields"
run read 0
run read 1
run beep 0
echo
echo "== A Mifare Classic block, read with its sector's key: block 4 with the"
echo "   transport key, block 8 with sector 2's own key A, then a wrong key"
run mfc-read 0 4 A FFFFFFFFFFFF
run mfc-read 0 8 A A0A1A2A3A4A5
run mfc-read 0 8 A FFFFFFFFFFFF || true
echo
echo "== The same library on Linux: libzxd25.so and zxd25-tool natively, over"
echo "   the simulated driver built as libftd2xx.so"
linux() {
  echo
  echo "\$ zxd25-tool $*    (Linux)"
  LD_LIBRARY_PATH=$PWD/build/native/simdriver ZXSIM_SCENARIO=$PWD/$scenario build/native/bin/zxd25-tool "$@"
}
linux list
linux read 0
linux read 1
linux mfc-read 0 8 A A0A1A2A3A4A5
echo
echo "\$ zxd25-tool list    (Linux, no driver library installed)"
build/native/bin/zxd25-tool list

echo
echo "== The USB identity corrector: IdFixer.exe (its 64-bit test build) on a bench"
echo "   of old and new devices; the old ones go to the new identities through the"
echo "   wizard (start page, \"Далее\", \"Обновить\", \"На стартовую\"), driven by its test"
corrector_scenario=sim/scenarios/corrector.scn
demo_out=build/demo
mkdir -p "$demo_out"
rm -f "$demo_out/idfixer-eeproms.scn" "$demo_out"/*.bmp
identities() { build/native/bin/zxsim-demo "$1" | sed -n '/^Simulated/,/^$/p'; }
echo "-- before ($corrector_scenario): PID, and the SPID in the serial string's first two bytes"
identities "$corrector_scenario"
ZXSIM_EEPROM_OUT=$PWD/$demo_out/idfixer-eeproms.scn ZX_SCREENSHOT_DIR=$PWD/$demo_out \
  tools/runners/wine-display-run.sh build/win64/bin/idfixer_win_test.exe \
  --gtest_filter=IdFixerWin.ConvertsOldDevicesThroughTheWizard --gtest_brief=1 2>&1 |
  tr -d '\r' | grep -v '^X connection to'
echo "-- after"
identities "$demo_out/idfixer-eeproms.scn"
/usr/bin/convert "$demo_out/start.bmp" -trim +repage "$demo_out/idfixer-start.png"
echo "Start page screenshot: $demo_out/idfixer-start.png"

echo
echo "== The card typer KWG40.exe at work: it starts in the tray with the first"
echo "   reader, a card is laid on the reader, and its number arrives in the"
echo "   window that has the keyboard focus (three bytes, hexadecimal)"
dir=build/demo/kwg40
rm -rf "$dir" && mkdir -p "$dir"
cp "$bin"/{KWG40.exe,KWG40.lc3,ZXD25.dll,ZXx12.dll,ftd2xx.dll} "$dir"/
cat >"$dir/sim.scn" <<EOF
[device]
manufacturer = ZX
description = ZX-D25 Reader
pid = 0xE3B5
serial = E3 B5 05 0C 41 11 13 46

[card]
type = a
uid = 04 A1 B2 C3
present_while = Z:$PWD/$dir/card.on
EOF
# No window manager runs on the virtual display: Wine draws the caption bars
# itself for the screenshot, and stops again afterwards.
x11='HKCU\Software\Wine\X11 Driver'
tools/runners/wine-run.sh reg add "$x11" /v Managed /d N /f >/dev/null 2>&1 || true
# Windows need a display: the Wine server starts afresh on the virtual one.
tools/runners/wine-server.sh -k >/dev/null 2>&1 || true
tools/runners/wine-server.sh -w >/dev/null 2>&1 || true
shot=build/demo/kwg40-demo.png
ZXSIM_SCENARIO=$PWD/$dir/sim.scn xvfb-run -a -s "-screen 0 1024x768x24" "$0" --kwg40-on-display "$dir" "$shot" \
  "${KWG40_DEMO_SHOWS:-settings}"
tools/runners/wine-run.sh reg delete "$x11" /v Managed /f >/dev/null 2>&1 || true
tools/runners/wine-server.sh -k >/dev/null 2>&1 || true
[ -f "$shot" ] && echo "Screenshot of that window beside the settings dialog: $shot"
