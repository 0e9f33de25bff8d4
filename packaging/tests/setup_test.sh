#!/usr/bin/env bash
# Makes the card typer's installers and runs setup_wine_test against each in a
# fresh Wine prefix: a machine that never saw the typer.
# Usage: setup_test.sh VERSION BIN_DIR WORK_DIR TEST_EXE STANDIN_EXE
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -eq 5 ] || { echo "usage: $0 VERSION BIN_DIR WORK_DIR TEST_EXE STANDIN_EXE" >&2; exit 2; }
version=$1 bin=$2 work=$3 test_exe=$4 standin=$5

# The stand-in's window needs a display; make test provides one for the run.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a "$0" "$@"
fi
# The read-only folder below is mounted in a mount namespace of this test's
# own: it goes with the test's last process, however the test ends.
if [ -z "${KWG40_SETUP_NS:-}" ]; then
  KWG40_SETUP_NS=1 exec unshare --mount --propagation private "$0" "$@"
fi

case $work in */setup-test) ;; *) echo "setup_test: unexpected work folder $work" >&2; exit 2 ;; esac
rm -rf "$work"
mkdir -p "$work/standin-files"

cp "$bin/KWG40.lc3" "$bin/ZXD25.dll" "$bin/ZXx12.dll" "$work/standin-files/"
cp "$standin" "$work/standin-files/KWG40.exe"
"$root/packaging/make-installer.sh" "$version" "$work/standin-files" "$work/standin/KWG40-setup-$version.exe"
setups=("$work/standin/KWG40-setup-$version.exe:1")
# A newer version to try a downgrade against.
IFS=. read -r major minor patch <<<"$version"
newer="$((major + 1)).$minor.$patch"
"$root/packaging/make-installer.sh" "$newer" "$work/standin-files" "$work/newer/KWG40-setup-$newer.exe"
if [ -f "$bin/KWG40.exe" ]; then
  "$root/packaging/make-installer.sh" "$version" "$bin" "$work/real/KWG40-setup-$version.exe"
  setups+=("$work/real/KWG40-setup-$version.exe:0")
else
  echo "KWG40.exe is not built yet: the installer is tested with the stand-in typer only"
fi

export WINEPREFIX="$work/prefix"
trap '"$root/cmake/wine-server.sh" -k >/dev/null 2>&1 || true' EXIT
"$root/cmake/wine-run.sh" wineboot -i >/dev/null 2>&1

# Drive R: is a folder nobody can write, not even root: a read-only mount.
ro=$(realpath -e "$work")/readonly
mkdir -p "$ro"
mount --bind "$ro" "$ro"
mount -o remount,bind,ro "$ro"
ln -sfn "$ro" "$WINEPREFIX/dosdevices/r:"
export KWG40_SETUP_READONLY=R:
export KWG40_SETUP_NEWER="$work/newer/KWG40-setup-$newer.exe"

# The real typer runs over the simulated driver: one reader, no card, so it
# types nothing into the display the other tests share.
export KWG40_SETUP_DRIVER="$bin/ftd2xx.dll"
export ZXSIM_SCENARIO="$root/packaging/tests/reader-no-card.scn"

status=0
for entry in "${setups[@]}"; do
  echo "== ${entry%:*}"
  KWG40_SETUP=${entry%:*} KWG40_SETUP_STANDIN=${entry##*:} \
    "$root/cmake/wine-run.sh" "$test_exe" --gtest_brief=1 || status=1
done
exit $status
