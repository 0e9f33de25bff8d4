#!/usr/bin/env bash
# Shows the product at work against simulated readers, without hardware:
# the real 64-bit ZXD25.dll, driven by zxd25-tool under Wine, over the
# ftd2xx.dll test double serving a scenario file; then libzxd25.so with the
# Linux zxd25-tool natively, over the same double built as libftd2xx.so.
set -euo pipefail
cd "$(dirname "$0")/.."
scenario=sim/scenarios/demo.scn
bin=build/win64/bin
run() { echo; echo "\$ zxd25-tool $*"; ZXSIM_SCENARIO=$PWD/$scenario cmake/wine-run.sh "$bin/zxd25-tool.exe" "$@" | tr -d '\r'; }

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
  cmake/wine-display-run.sh build/win64/bin/idfixer_win_test.exe \
  --gtest_filter=IdFixerWin.ConvertsOldDevicesThroughTheWizard --gtest_brief=1 2>&1 |
  tr -d '\r' | grep -v '^X connection to'
echo "-- after"
identities "$demo_out/idfixer-eeproms.scn"
/usr/bin/convert "$demo_out/start.bmp" -trim +repage "$demo_out/idfixer-start.png"
echo "Start page screenshot: $demo_out/idfixer-start.png"
