#!/usr/bin/env bash
# Packs the reader library's SDK for integrators into one zip.
# Usage: packaging/make-sdk.sh VERSION WIN64_DIRS WIN32_DIRS DOUBLE64 DOUBLE32 OUT.zip
#   WIN64_DIRS, WIN32_DIRS: folders (colon-separated) that hold ZXD25.dll,
#   libZXD25.dll.a, ZXD25.def and zxd25-tool.exe of that width (and, in the
#   64-bit ones, the stamped zxd25.h the build puts beside them).
#   DOUBLE64, DOUBLE32: the simulated ftd2xx.dll of each width, for
#   testing/win64/ and testing/win32/ only.
# Each width also gets ZXD25.lib, the import library MSVC links, made from
# its .def with LLVM's dlltool; and bindings/ the Python, C# and Pascal ones.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
[ $# -eq 6 ] || { echo "usage: $0 VERSION WIN64_DIRS WIN32_DIRS DOUBLE64 DOUBLE32 OUT.zip" >&2; exit 2; }
version=$1 win64=$2 win32=$3 double64=$4 double32=$5 out=$6
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "make-sdk: version '$version' is not N.N.N" >&2; exit 1; }

find_in() {  # find_in DIRS NAME: the first DIRS folder holding NAME
  local IFS=:
  for d in $1; do
    [ -f "$d/$2" ] && { echo "$d/$2"; return 0; }
  done
  echo "make-sdk: $2 not found in $1" >&2
  return 1
}

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
top="$stage/ZXD25-sdk-$version"
mkdir -p "$top/include" "$top/win64" "$top/win32" "$top/example" "$top/testing/scenarios" \
  "$top/testing/win64" "$top/testing/win32"

for width in win64 win32; do
  dirs=$win64
  [ $width = win32 ] && dirs=$win32
  for f in ZXD25.dll libZXD25.dll.a ZXD25.def zxd25-tool.exe; do
    cp "$(find_in "$dirs" $f)" "$top/$width/"
  done
  # 32-bit: the .lib maps MSVC's cdecl symbol _Enumerate to the DLL's plain
  # name Enumerate (import name type "noprefix").
  machine=i386:x86-64
  [ $width = win32 ] && machine=i386
  llvm-dlltool -m $machine -d "$top/$width/ZXD25.def" -D ZXD25.dll -l "$top/$width/ZXD25.lib"
done
# zxd25.h as the build stamped it (its version), beside the 64-bit DLL.
cp "$(find_in "$win64" zxd25.h)" "$top/include/"
cp "$here/sdk/GUIDE.md" "$root/CHANGELOG.md" "$top/"
cp "$here/sdk/example/read_card.c" "$here/sdk/example/README.md" "$top/example/"
cp "$here/sdk/testing/README.md" "$top/testing/"
"$root/bindings/ship.sh" "$top"
cp "$here"/sdk/testing/scenarios/*.scn "$top/testing/scenarios/"
# A 32-bit program loads only the 32-bit double: the two must not swap.
for pair in "$double64:pei-x86-64" "$double32:pei-i386"; do
  double=${pair%:*}
  [ -f "$double" ] || { echo "make-sdk: $double not found" >&2; exit 1; }
  grep -q "file format ${pair##*:}\$" <<<"$(x86_64-w64-mingw32-objdump -f "$double")" ||
    { echo "make-sdk: $double is not a ${pair##*:} DLL" >&2; exit 1; }
done
cp "$double64" "$top/testing/win64/ftd2xx.dll"
cp "$double32" "$top/testing/win32/ftd2xx.dll"

# The simulated driver lives in testing/<width>/ and nowhere else.
doubles=$(cd "$top" && find . -iname ftd2xx.dll | LC_ALL=C sort | tr '\n' ' ')
if [ "$doubles" != "./testing/win32/ftd2xx.dll ./testing/win64/ftd2xx.dll " ]; then
  echo "make-sdk: ftd2xx.dll outside testing/: $doubles" >&2
  exit 1
fi

mkdir -p "$(dirname "$out")"
out="$(cd "$(dirname "$out")" && pwd)/$(basename "$out")"
rm -f "$out"
# Reproducible: entries in a fixed order with fixed modes and, when
# SOURCE_DATE_EPOCH is set, that time on every entry (stored as UTC).
chmod -R u+rwX,go+rX,go-w "$top"
[ -n "${SOURCE_DATE_EPOCH:-}" ] && find "$top" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$stage" && find "ZXD25-sdk-$version" | LC_ALL=C sort | TZ=UTC zip -q -X -@ "$out")
