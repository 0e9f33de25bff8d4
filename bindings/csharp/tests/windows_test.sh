#!/usr/bin/env bash
# The Zxd25 package in a real Windows .NET program, under the host's 64-bit
# Wine: the consumer gets the package from FEED through a nuget.config beside
# it (the runtime and host packs from the machine's NuGet source), and is
# published for win-x64 twice:
#   fd  framework-dependent AnyCPU (no runtime identifier: ZXD25.dll stays in
#       runtimes\win-x64\native\), run by its apphost over a .NET made from
#       the runtime pack;
#   sf  trimmed, self-contained single file with the native libraries inside
#       (extracted to a folder of their own when it starts).
# An untrimmed single-file program does not start under Wine 8 at all, so it
# is not among them. Each is started from another folder: with the simulated
# 64-bit driver beside it or in System32, it runs the card loop; with no driver, the 32-bit
# one, a file that is not a DLL or a DLL that is not the driver in its place,
# it stops with
# DriverMissingException naming ftd2xx.dll, even with a 64-bit driver in the
# current directory and on PATH, which are never searched; nor is ZXD25.dll
# taken from there when the program lacks it.
# publish -r win-x86 is only built: the 32-bit runner cannot run a .NET 10
# x86 program.
# NuGet's caches, dotnet's home and the Wine prefix stay in WORK/cache across
# runs (the first run downloads the packs and makes the prefix); everything
# else in WORK is made anew.
# Usage: windows_test.sh VERSION FEED DRIVER64 DRIVER32 WORK
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
csharp=$(cd "$here/.." && pwd)
root=$(cd "$csharp/../.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
[ $# -eq 5 ] || { echo "usage: windows_test.sh VERSION FEED DRIVER64 DRIVER32 WORK" >&2; exit 2; }
version=$1 feed=$(realpath -m "$2") driver64=$(realpath -m "$3") driver32=$(realpath -m "$4") work=$(realpath -m "$5")
command -v dotnet >/dev/null || fail "dotnet (the .NET SDK) is not installed"
command -v wine >/dev/null || fail "wine is not installed (tools/install-deps.sh)"
[ -f "$feed/Zxd25.$version.nupkg" ] || fail "$feed/Zxd25.$version.nupkg is missing: the test bindings_csharp_package makes it"
for d in "$driver64:win64" "$driver32:win32"; do
  [ -f "${d%%:*}" ] || fail "${d%%:*} is missing: build the ${d#*:} preset (cmake --build --preset ${d#*:})"
done
case "$work" in /|"$HOME"|"$HOME"/.*) fail "refusing WORK=$work" ;; esac

cache=$work/cache
run=$work/run
rm -rf "$run"
mkdir -p "$cache" "$run/app"
. "$csharp/package/dotnet-env.sh" "$cache"
# A Wine prefix of its own, made once: the cases put a driver into its
# System32, where the bridge maker's installer puts it.
export WINEPREFIX=$cache/wineprefix
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$root/tools/runners/wine-run.sh" wineboot -i >"$cache/wineboot.log" 2>&1 || true
  "$root/tools/runners/wine-server.sh" -k >/dev/null 2>&1 || true
  "$root/tools/runners/wine-server.sh" -w >/dev/null 2>&1 || true
  [ -f "$WINEPREFIX/system.reg" ] || { cat "$cache/wineboot.log"; fail "wineboot made no prefix in $WINEPREFIX"; }
fi
system32=$WINEPREFIX/drive_c/windows/system32
rm -f "$system32/ftd2xx.dll" "$WINEPREFIX/drive_c/windows/syswow64/ftd2xx.dll"
# The package is cached by its version: the one just packed must be restored.
rm -rf "$NUGET_PACKAGES/zxd25"

# The consumer as an integrator sets it up: the folder saved as a source
# beside the project, so every later restore finds the package too.
cp "$here/consumer/Consumer.csproj" "$here/consumer/Program.cs" "$run/app/"
cd "$run/app"
cat >nuget.config <<EOF
<?xml version="1.0" encoding="utf-8"?>
<configuration>
  <packageSources>
    <add key="zxd25" value="$feed" />
  </packageSources>
</configuration>
EOF
log=$run/build.log
step() { "$@" >>"$log" 2>&1 || { cat "$log"; fail "$*"; }; }
step dotnet add package Zxd25 --version "$version"
# The three publishes side by side, each from a copy of the project.
# (Not the ASP.NET runtime pack, which a self-contained restore takes by default.)
single=(-p:PublishSingleFile=true -p:PublishTrimmed=true -p:IncludeNativeLibrariesForSelfExtract=true --self-contained
  -p:DisableTransitiveFrameworkReferenceDownloads=true)
publish() {
  local name=$1
  shift
  cp -r "$run/app" "$run/app-$name"
  (cd "$run/app-$name" && dotnet publish -c Release --nologo -v quiet "$@" -o "$run/$name") >"$run/$name.log" 2>&1
}
publish fd -p:DefaultAppHostRuntimeIdentifier=win-x64 & fd=$!
publish sf -r win-x64 "${single[@]}" & sf=$!
publish x86 -r win-x86 --self-contained false & x86=$!
for build in fd sf x86; do
  wait "${!build}" || { cat "$run/$build.log"; fail "dotnet publish of the $build build (see above)"; }
done

# What each build holds: the assembly and the library of the right width
# (two files whose names differ only in case stop publish with NETSDK1152).
[ -f "$run/fd/runtimes/win-x64/native/ZXD25.dll" ] && [ -f "$run/fd/Zxd25.Net.dll" ] ||
  fail "the AnyCPU build lacks runtimes/win-x64/native/ZXD25.dll or Zxd25.Net.dll: $(ls "$run/fd")"
[ "$(ls "$run/sf" | grep -v '\.pdb$')" = Consumer.exe ] || fail "the single-file build is more than Consumer.exe: $(ls "$run/sf")"
machine() { python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(4096); p=struct.unpack_from("<I",d,60)[0]; print(hex(struct.unpack_from("<H",d,p+4)[0]))' "$1"; }
[ "$(machine "$run/x86/ZXD25.dll")" = 0x14c ] && [ -f "$run/x86/Zxd25.Net.dll" ] ||
  fail "publish -r win-x86 did not put the 32-bit ZXD25.dll beside Zxd25.Net.dll: $(ls "$run/x86")"

# A .NET for the framework-dependent build, from the runtime pack the
# self-contained one restored.
pack=$(ls -d "$NUGET_PACKAGES"/microsoft.netcore.app.runtime.win-x64/*/runtimes/win-x64 | sort -V | tail -n 1)
rtver=$(basename "$(dirname "$(dirname "$pack")")")
dn=$run/dotnet
mkdir -p "$dn/host/fxr/$rtver" "$dn/shared/Microsoft.NETCore.App/$rtver"
cp "$pack/native/hostfxr.dll" "$dn/host/fxr/$rtver/"
cp "$pack"/lib/net10.0/* "$pack"/native/* "$dn/shared/Microsoft.NETCore.App/$rtver/"
rm "$dn/shared/Microsoft.NETCore.App/$rtver/hostfxr.dll"
winpath() { echo "Z:${1//\//\\}"; }

# Started from here: a 64-bit driver in it and on PATH, for the cases without one.
elsewhere=$run/elsewhere planted=$run/on-path
mkdir -p "$elsewhere" "$planted" "$run/extract"
printf 'not a DLL\n' >"$run/not-a-dll"
# A 64-bit DLL that is not the driver: the host pack's nethost.dll.
other=$(ls "$NUGET_PACKAGES"/microsoft.netcore.app.host.win-x64/*/runtimes/win-x64/native/nethost.dll | sort -V | tail -n 1)

cp "$run/fd/runtimes/win-x64/native/ZXD25.dll" "$run/zxd25-64.dll"
card_loop="layer $version, 64-bit
readers 815-12-0235, 841-13-2345
card 04 A1 B2 C3 block 4 00 12 D6 87"
status=0
# build | what is beside the program | expected exit | expected in the output
# (no-zxd25: the 64-bit driver, but ZXD25.dll moved from the program into the
# current directory and onto PATH, where the layer must not take it from;
# zxd25-32: the 32-bit ZXD25.dll where the 64-bit one belongs; system64 and
# system32: the driver of that width in System32 only)
while IFS='|' read -r build driver code want; do
  dir=$run/$build
  rm -f "$dir/ftd2xx.dll" "$elsewhere"/*.dll "$planted"/*.dll "$system32/ftd2xx.dll"
  case $driver in
    system64) cp "$driver64" "$system32/ftd2xx.dll" ;;
    system32) cp "$driver32" "$system32/ftd2xx.dll" ;;
    sim64|no-zxd25|zxd25-32) cp "$driver64" "$dir/ftd2xx.dll" ;;
    sim32) cp "$driver32" "$dir/ftd2xx.dll" ;;
    not-a-dll) cp "$run/not-a-dll" "$dir/ftd2xx.dll" ;;
    other-dll) cp "$other" "$dir/ftd2xx.dll" ;;
  esac
  case $driver in
    sim64|system64) ;;
    no-zxd25)
      zxd25=$dir/runtimes/win-x64/native/ZXD25.dll
      cp "$zxd25" "$elsewhere/" && cp "$zxd25" "$planted/" && rm "$zxd25" ;;
    zxd25-32) cp "$dir/runtimes/win-x86/native/ZXD25.dll" "$dir/runtimes/win-x64/native/ZXD25.dll" ;;
    *) cp "$driver64" "$elsewhere/ftd2xx.dll" && cp "$driver64" "$planted/ftd2xx.dll" ;;
  esac
  set +e
  # mscoree stays enabled: Wine loads .NET assemblies through it.
  # Into a file, not a pipe: the Wine services a first start brings up hold
  # a pipe open until the server ends, seconds later.
  (cd "$elsewhere" && WINEDLLOVERRIDES="mshtml=" WINEPATH="$(winpath "$planted")" \
    DOTNET_ROOT="$(winpath "$dn")" DOTNET_BUNDLE_EXTRACT_BASE_DIR="$(winpath "$run/extract")" \
    "$root/tools/runners/wine-run.sh" "$dir/Consumer.exe" >"$run/out" 2>&1)
  got=$?
  out=$(tr -d '\r' <"$run/out")
  [ "$build" != fd ] || cp "$run/zxd25-64.dll" "$run/fd/runtimes/win-x64/native/ZXD25.dll"
  set -e
  ok=1
  [ "$got" = "$code" ] || ok=
  if [ "$want" = "card loop" ]; then
    [ "$out" = "$card_loop" ] || ok=
  else
    [[ "$out" == *"$want"* ]] || ok=
  fi
  if [ -z "$ok" ]; then
    echo "FAIL: $build, driver ${driver:-none}: exit $got (expected $code), output:" >&2
    echo "$out" >&2
    status=1
  else
    echo "ok: $build, driver ${driver:-none}"
  fi
done <<CASES
fd|sim64|0|card loop
fd||3|DriverMissingException (ftd2xx.dll): The reader's USB driver library ftd2xx.dll could not be loaded
fd|system64|0|card loop
fd|system32|3|system32\\ftd2xx.dll is 32-bit, but this is a 64-bit process: it needs the 64-bit ftd2xx.dll
fd|sim32|3|DriverMissingException (ftd2xx.dll): The reader's USB driver $(winpath "$run/fd")\\ftd2xx.dll is 32-bit, but this is a 64-bit process: it needs the 64-bit ftd2xx.dll
fd|not-a-dll|3|is not a Windows DLL, so not the reader's USB driver ftd2xx.dll
fd|other-dll|3|($(winpath "$run/fd")\\ftd2xx.dll) is not the reader's USB driver: it lacks the driver's FT_ListDevices
fd|no-zxd25|4|DllNotFoundException: The 64-bit ZXD25.dll was not found
fd|zxd25-32|4|DllNotFoundException: The ZXD25 library found is not of this 64-bit process's width
sf|sim64|0|card loop
sf||3|DriverMissingException (ftd2xx.dll): The reader's USB driver library ftd2xx.dll could not be loaded
sf|system64|0|card loop
sf|sim32|3|DriverMissingException (ftd2xx.dll): The reader's USB driver $(winpath "$run/sf")\\ftd2xx.dll is 32-bit, but this is a 64-bit process: it needs the 64-bit ftd2xx.dll
sf|not-a-dll|3|is not a Windows DLL, so not the reader's USB driver ftd2xx.dll
sf|other-dll|3|is not the reader's USB driver: it lacks the driver's FT_ListDevices
CASES
rm -f "$system32/ftd2xx.dll"
exit $status
