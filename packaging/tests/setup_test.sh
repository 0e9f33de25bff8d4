#!/usr/bin/env bash
# Makes the card typer's installers and runs setup_wine_test against each in a
# fresh Wine prefix: a machine that never saw the typer.
# The installers are tested side by side, each in its own copy of one freshly
# booted prefix (with its own Wine server). KWG40_SETUP_PARTS=N splits each
# installer's cases further into N parts (gtest sharding), each in a copy too;
# on 2 cores 1 (the default) was the fastest.
# Usage: setup_test.sh VERSION BIN_DIR WORK_DIR TEST_EXE STANDIN_EXE
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -eq 5 ] || { echo "usage: $0 VERSION BIN_DIR WORK_DIR TEST_EXE STANDIN_EXE" >&2; exit 2; }
version=$1 bin=$2 work=$3 test_exe=$4 standin=$5
parts=${KWG40_SETUP_PARTS:-1}
[[ $parts =~ ^[1-9]$ ]] || { echo "setup_test: KWG40_SETUP_PARTS=$parts is not 1..9" >&2; exit 2; }

# The stand-in's window needs a display: one of the test's own. On the display
# make test shares, the installers' windows in prefixes of their own would
# take the X focus from the window tests running beside them.
if [ -z "${_zx_own_display:-}" ]; then
  _zx_own_display=1 exec xvfb-run -a -n 160 -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@"
fi
# The read-only folder below is mounted in a mount namespace of this test's
# own: it goes with the test's last process, however the test ends.
if [ -z "${KWG40_SETUP_NS:-}" ]; then
  KWG40_SETUP_NS=1 exec unshare --mount --propagation private "$0" "$@"
fi

case $work in */setup-test) ;; *) echo "setup_test: unexpected work folder $work" >&2; exit 2 ;; esac
rm -rf "$work"
mkdir -p "$work/standin-files"
work=$(realpath -e "$work")

# Every prefix of the run has a server of its own: all end with the test.
prefixes=()
end_servers() {
  local p
  for p in "${prefixes[@]}"; do
    WINEPREFIX=$p "$root/tools/runners/wine-server.sh" -k >/dev/null 2>&1 || true
  done
}
trap end_servers EXIT
trap 'exit 130' INT TERM

# Wine's menu builder would turn the prefix's Start menu shortcuts into menu
# entries and icons in the host user's home: not on a test run.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# The freshly booted prefix is kept beside the work folder for the next run
# (booting takes longer than anything else here), made again when Wine or the
# way it is booted changes. It is only ever copied, never run in.
template=$work-prefix
key="$(wine --version) uid $(id -u) $WINEDLLOVERRIDES"
boot=""
if [ "$(cat "$template.key" 2>/dev/null)" != "$key" ]; then
  rm -rf "$template" "$template.key" "$template.new"
  prefixes+=("$template.new")
  WINEPREFIX="$template.new" "$root/tools/runners/wine-run.sh" wineboot -i >/dev/null 2>&1 &
  boot=$!
fi

# The installers are made meanwhile, side by side.
cp "$bin/KWG40.lc3" "$bin/ZXD25.dll" "$bin/ZXx12.dll" "$work/standin-files/"
cp "$standin" "$work/standin-files/KWG40.exe"
# A newer version to try a downgrade against.
IFS=. read -r major minor patch <<<"$version"
newer="$((major + 1)).$minor.$patch"
makes=()
"$root/packaging/make-installer.sh" "$version" "$work/standin-files" "$work/standin/KWG40-setup-$version.exe" &
makes+=($!)
"$root/packaging/make-installer.sh" "$newer" "$work/standin-files" "$work/newer/KWG40-setup-$newer.exe" &
makes+=($!)
# The Windows Installer packages of both versions, and installers that take
# a service account's SID for their own (Wine's is always a user's).
"$root/packaging/make-msi.sh" "$version" "$work/standin-files" "$bin/KWG40-msi-actions.dll" "$work/standin/KWG40-$version.msi" &
makes+=($!)
"$root/packaging/make-msi.sh" "$newer" "$work/standin-files" "$bin/KWG40-msi-actions.dll" "$work/newer/KWG40-$newer.msi" &
makes+=($!)
KWG40_MSI_TEST_SID=S-1-5-18 "$root/packaging/make-msi.sh" "$version" "$work/standin-files" "$bin/KWG40-msi-actions.dll" "$work/system/KWG40-$version.msi" &
makes+=($!)
service_setups=()
for sid in S-1-5-18 S-1-5-19 S-1-5-20; do
  KWG40_SETUP_TEST_SID=$sid "$root/packaging/make-installer.sh" "$version" "$work/standin-files" "$work/$sid/KWG40-setup-$version.exe" &
  makes+=($!)
  service_setups+=("$work/$sid/KWG40-setup-$version.exe")
done
setups=("standin:$work/standin/KWG40-setup-$version.exe:1")
if [ -f "$bin/KWG40.exe" ]; then
  "$root/packaging/make-installer.sh" "$version" "$bin" "$work/real/KWG40-setup-$version.exe" &
  makes+=($!)
  setups+=("real:$work/real/KWG40-setup-$version.exe:0")
else
  echo "KWG40.exe is not built yet: the installer is tested with the stand-in typer only"
fi
for pid in "${makes[@]}"; do
  wait "$pid" || { echo "setup_test: an installer could not be made" >&2; exit 1; }
done

if [ -n "$boot" ]; then
  wait "$boot" || { echo "setup_test: wineboot failed" >&2; exit 1; }
  # Its server writes the registry out as it ends: only then is the prefix
  # whole to copy (the Makefile readies the build's prefix the same way).
  WINEPREFIX="$template.new" "$root/tools/runners/wine-server.sh" -k >/dev/null 2>&1 || true
  WINEPREFIX="$template.new" "$root/tools/runners/wine-server.sh" -w >/dev/null 2>&1 || true
  mv "$template.new" "$template"
  echo "$key" >"$template.key"
fi

# Drive R: is a folder nobody can write, not even root: a read-only mount.
ro=$work/readonly
mkdir -p "$ro"
mount --bind "$ro" "$ro"
mount -o remount,bind,ro "$ro"
export KWG40_SETUP_READONLY=R:
export KWG40_SETUP_NEWER="$work/newer/KWG40-setup-$newer.exe"
export KWG40_SETUP_AS_SERVICE="$(IFS=';'; echo "${service_setups[*]}")"
export KWG40_MSI_NEWER="$work/newer/KWG40-$newer.msi"
export KWG40_MSI_AS_SYSTEM="$work/system/KWG40-$version.msi"
export KWG40_UPGRADE_CODE="$(. "$root/packaging/kwg40/product.sh"; echo "$UPGRADE_CODE")"

# The real typer runs over the simulated driver: one reader, no card, so it
# types nothing into the display the other tests share.
export KWG40_SETUP_DRIVER="$bin/ftd2xx.dll"
# Folders made beforehand, as Wine shows Unix owners and modes (server/file.c,
# mode_to_sd): another user's (another Unix owner: a foreign owner), and
# folders everyone may write (mode 777: Everyone may add files), one outside
# and one inside the profile. Wine's own folders get the umask: not those.
export KWG40_SETUP_FOREIGN='C:\Their Apps\KWG40'
export KWG40_SETUP_SHARED='C:\Shared Apps\KWG40'
export KWG40_SETUP_SHARED_IN_PROFILE="C:\\users\\$(id -un)\\Shared"
export ZXSIM_SCENARIO="$root/packaging/tests/reader-no-card.scn"

# A part starts as soon as its copy is made.
runs=() pids=()
for entry in "${setups[@]}"; do
  IFS=: read -r name setup is_standin <<<"$entry"
  for ((i = 0; i < parts; i++)); do
    run=$name-$((i + 1))-of-$parts
    prefix=$work/prefix-$run
    cp -a "$template" "$prefix"
    mkdir -p "$prefix/drive_c/Their Apps/KWG40" "$prefix/drive_c/Shared Apps/KWG40" \
      "$prefix/drive_c/users/$(id -un)/Shared"
    chown -R 65534:65534 "$prefix/drive_c/Their Apps"
    chmod 777 "$prefix/drive_c/Shared Apps" "$prefix/drive_c/Shared Apps/KWG40" "$prefix/drive_c/users/$(id -un)/Shared"
    ln -sfn "$ro" "$prefix/dosdevices/r:"
    prefixes+=("$prefix")
    WINEPREFIX=$prefix GTEST_TOTAL_SHARDS=$parts GTEST_SHARD_INDEX=$i \
      KWG40_SETUP=$setup KWG40_SETUP_STANDIN=$is_standin KWG40_MSI=${setup%/*}/KWG40-$version.msi \
      "$root/tools/runners/wine-run.sh" "$test_exe" --gtest_brief=1 >"$work/$run.log" 2>&1 &
    runs+=("$run")
    pids+=($!)
  done
done

status=0
for k in "${!runs[@]}"; do
  rc=0
  wait "${pids[k]}" || rc=$?
  echo "== ${runs[k]} (exit $rc, ended ${SECONDS}s into the test)"
  cat "$work/${runs[k]}.log"
  [ $rc -eq 0 ] || status=1
done
# A passed run's prefixes are of no more use; a failed one's stay to look into.
if [ $status -eq 0 ]; then
  end_servers
  for p in "${prefixes[@]}"; do
    WINEPREFIX=$p "$root/tools/runners/wine-server.sh" -w >/dev/null 2>&1 || true
    case $p in "$work"/prefix-*) rm -rf "$p" ;; esac
  done
fi
exit $status
