#!/usr/bin/env bash
# Packs the Zxd25 NuGet package: the C# layer as an assembly and the reader
# library of each platform under runtimes/<rid>/native/, offline (the SDK's
# own reference pack, no package source). dotnet's homes and caches go into
# WORK, so nothing is left in ~/.dotnet or ~/.nuget.
# Usage: pack.sh VERSION WIN64_DLL WIN32_DLL LINUX_SO OUT_DIR WORK [RID=LINUX_SO...]
#   each RID=LINUX_SO adds an ARM board's library (linux-arm64, linux-arm).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 6 ] || { echo "usage: pack.sh VERSION WIN64_DLL WIN32_DLL LINUX_SO OUT_DIR WORK [RID=LINUX_SO...]" >&2; exit 2; }
version=$1 win64=$2 win32=$3 linux=$4 out=$5 work=$6
shift 6
for extra; do
  [ -f "${extra#*=}" ] || { echo "pack: ${extra#*=} (${extra%%=*}) is missing" >&2; exit 1; }
done
for input in "$win64:the win64 preset (cmake --build --preset win64)" \
             "$win32:the win32 preset (cmake --build --preset win32)" \
             "$linux:the Linux build"; do
  [ -f "${input%%:*}" ] || { echo "pack: ${input%%:*} is missing: build ${input#*:} first" >&2; exit 1; }
done
[ -n "$version" ] || { echo "pack: no version given" >&2; exit 2; }
work=$(realpath -m "$work")
case "$work" in /|"$HOME"|"$HOME"/.*) echo "pack: refusing WORK=$work" >&2; exit 1 ;; esac
rm -rf "$work"
mkdir -p "$work" "$out"
. "$here/dotnet-env.sh" "$work"

# The file names the layer's DllImport("zxd25") finds: ZXD25.dll on Windows
# (names are case-blind there), lib + zxd25 + .so on Linux (exact case).
rt=$work/runtimes
mkdir -p "$rt/win-x64/native" "$rt/win-x86/native" "$rt/linux-x64/native"
cp "$win64" "$rt/win-x64/native/ZXD25.dll"
cp "$win32" "$rt/win-x86/native/ZXD25.dll"
cp "$linux" "$rt/linux-x64/native/libzxd25.so"
for extra; do
  mkdir -p "$rt/${extra%%=*}/native"
  cp "${extra#*=}" "$rt/${extra%%=*}/native/libzxd25.so"
done

# The project is copied so its obj/ and bin/ stay in WORK, not the source
# tree; WORK's path is mapped away, so the assembly is the same from any.
mkdir -p "$work/src/package"
cp "$here/Zxd25.csproj" "$here/DllSearch.cs" "$work/src/package/"
cp "$here/../Zxd25.cs" "$here/../Zxd25.Version.cs.in" "$work/src/"
printf '<?xml version="1.0" encoding="utf-8"?>\n<configuration><packageSources><clear /></packageSources></configuration>\n' \
  >"$work/src/package/nuget.config"
dotnet pack "$work/src/package/Zxd25.csproj" -c Release --nologo -v quiet \
  -p:ZxVersion="$version" -p:ZxRuntimes="$rt" -p:ContinuousIntegrationBuild=true -p:PathMap="$work=/_" \
  -o "$(realpath -m "$out")"
echo "$(realpath -m "$out")/Zxd25.$version.nupkg"
