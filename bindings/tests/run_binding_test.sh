#!/usr/bin/env bash
# Builds a binding's test program as an integrator would and runs it over the
# library and the simulated driver the environment names.
# Usage: run_binding_test.sh csharp|pascal WORK_DIR LIBRARY_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
lang=$1 work=$2 libdir=$3
rm -rf "$work"
mkdir -p "$work"
case $lang in
  csharp)
    # The bus: an extra reader in front of the environment's scenario, which
    # the test plugs in and out through files in ZXTEST_SWITCHES.
    sed "s#@DIR@#$work#g" "$here/tests/plugged.scn" > "$work/bus.scn"
    cat "$ZXSIM_SCENARIO" >> "$work/bus.scn"
    export ZXSIM_SCENARIO=$work/bus.scn ZXTEST_SWITCHES=$work
    mcs -nologo -warnaserror+ -out:"$work/Zxd25Test.exe" "$here/csharp/Zxd25.cs" "$here/csharp/tests/Zxd25Test.cs"
    exec mono "$work/Zxd25Test.exe" ;;
  pascal)
    fpc -Mdelphi -Sew -vew -FU"$work" -FE"$work" -Fu"$here/pascal" -Fl"$libdir" "$here/pascal/tests/zxd25_test.pas"
    exec "$work/zxd25_test" ;;
  *) echo "unknown language $lang" >&2; exit 2 ;;
esac
