#!/usr/bin/env bash
# The reader library's SDK as an integrator meets it: unpack the zip, build
# the example with the commands its README gives, for both widths, and run
# the 64-bit one under Wine against the kit's own 64-bit simulated driver
# (tools/win32/sdk_example_test.sh runs the 32-bit one).
# Usage: sdk_test.sh VERSION WIN64_DIRS WIN32_DIRS DOUBLE64 DOUBLE32 WORK_DIR
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -eq 6 ] || { echo "usage: $0 VERSION WIN64_DIRS WIN32_DIRS DOUBLE64 DOUBLE32 WORK_DIR" >&2; exit 2; }
version=$1 win64=$2 win32=$3 double64=$4 double32=$5 work=$6

. "$root/packaging/tests/example_common.sh"

case $work in */sdk-test) ;; *) echo "sdk_test: unexpected work folder $work" >&2; exit 2 ;; esac
rm -rf "$work"
mkdir -p "$work"
zip="$work/ZXD25-sdk-$version.zip"
"$root/packaging/make-sdk.sh" "$version" "$win64" "$win32" "$double64" "$double32" "$zip" || exit 1
unzip -q "$zip" -d "$work/unpacked" || exit 1
sdk="$work/unpacked/ZXD25-sdk-$version"

# --- Contents
expected=(
  GUIDE.md CHANGELOG.md include/zxd25.h
  win64/ZXD25.dll win64/libZXD25.dll.a win64/ZXD25.def win64/zxd25-tool.exe win64/ZXD25.lib
  win32/ZXD25.dll win32/libZXD25.dll.a win32/ZXD25.def win32/zxd25-tool.exe win32/ZXD25.lib
  bindings/python/pyproject.toml bindings/python/README.md bindings/python/zxd25/__init__.py
  bindings/python/zxd25/_native.py bindings/python/zxd25/py.typed
  bindings/python/zxd25/_version.py bindings/python/backend/zxd25_backend.py
  bindings/csharp/Zxd25.cs bindings/csharp/Zxd25.Version.cs bindings/pascal/zxd25.pas
  example/read_card.c example/README.md
  testing/win64/ftd2xx.dll testing/win32/ftd2xx.dll testing/README.md
  testing/scenarios/one-reader.scn testing/scenarios/cards-come-and-go.scn
)
for f in "${expected[@]}"; do [ -f "$sdk/$f" ] || fail "$f is missing from the kit"; done
extra=$(cd "$sdk" && find . -type f | sed 's|^\./||' | sort | comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$extra" ] || fail "unexpected files in the kit: $extra"
grep -q "Version = \"$version\";" "$sdk/bindings/csharp/Zxd25.Version.cs" ||
  fail "the C# layer's Zxd25.Version.cs does not say $version"
grep -q 'ZXD25_Enumerate' "$sdk/include/zxd25.h" && fail "zxd25.h names ZXD25_Enumerate, which is no export"
# The header carries the version it was built with, stamped.
IFS=. read -r major minor patch <<<"$version"
for part in "MAJOR $major" "MINOR $minor" "PATCH $patch"; do
  grep -qx "#define ZXD25_VERSION_${part% *} ${part#* }" "$sdk/include/zxd25.h" ||
    fail "zxd25.h does not define ZXD25_VERSION_${part% *} as ${part#* } (version $version)"
done
grep -q '@' "$sdk/include/zxd25.h" && fail "zxd25.h still holds an unstamped @...@"
for width in win64 win32; do
  format=$([ $width = win64 ] && echo pei-x86-64 || echo pei-i386)
  for f in $width/ZXD25.dll testing/$width/ftd2xx.dll; do
    grep -q "file format $format" <<<"$(x86_64-w64-mingw32-objdump -f "$sdk/$f")" || fail "$f is not a $width DLL"
  done
done
# The kit's changelog says what this version brings.
grep -qE "^## \[${version//./\\.}\]" "$sdk/CHANGELOG.md" || fail "CHANGELOG.md has no entry for $version"

# --- Build the example with the README's own command lines
readme="$sdk/example/README.md"
build() {  # build WIDTH COMPILER
  local line
  line=$(grep -E "^    gcc .*\.\./$1/" "$readme" | head -n 1)
  [ -n "$line" ] || { fail "example/README.md gives no gcc line for $1"; return 1; }
  line=${line#    gcc }
  echo "$2 $line"
  (cd "$sdk/example" && eval "$2 $line" -Werror) || { fail "the $1 example does not build"; return 1; }
  mkdir -p "$work/$1"
  mv "$sdk/example/read_card.exe" "$work/$1/"
}
build win64 x86_64-w64-mingw32-gcc-posix
build win32 i686-w64-mingw32-gcc-posix

# The 32-bit program cannot run here: check what it links.
if [ -f "$work/win32/read_card.exe" ]; then
  imports=$(i686-w64-mingw32-objdump -p "$work/win32/read_card.exe")
  expect_in "$imports" "file format pei-i386" "32-bit example"
  expect_in "$imports" "DLL Name: ZXD25.dll" "32-bit example"
  for name in Enumerate GetFirstReader OpenByNum ActivateCardA3 CloseByNum; do
    grep -qE "^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+$name\$" <<<"$imports" ||
      fail "32-bit example does not import $name undecorated"
  done
fi

msvc_build win64
msvc_build win32
# 32-bit: MSVC's cdecl symbol _Enumerate must reach the DLL's plain name.
lib32=$(llvm-readobj --all "$sdk/win32/ZXD25.lib" 2>/dev/null)
# (Here-strings, not echo | grep -q: with pipefail, grep ending early makes
# echo fail on the closed pipe.)
# As many as the export list names (the one source of the exports).
listed=$(grep -cE '^[A-Za-z_]' "$root/reader/tests/zxd25_exports.txt")
[ "$(grep -c 'Name type: noprefix' <<<"$lib32")" -eq "$listed" ] ||
  fail "win32/ZXD25.lib does not import all $listed names of reader/tests/zxd25_exports.txt undecorated (name type noprefix)"
grep -qx 'Symbol: _Enumerate' <<<"$lib32" || fail "win32/ZXD25.lib has no _Enumerate for cdecl callers"
if [ -f "$work/msvc-win32/read_card.exe" ]; then
  imports=$(i686-w64-mingw32-objdump -p "$work/msvc-win32/read_card.exe")
  for name in Enumerate GetFirstReader OpenByNum ActivateCardA3 CloseByNum; do
    grep -qE "^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+$name\$" <<<"$imports" ||
      fail "the 32-bit MSVC-linked example does not import $name undecorated"
  done
fi

# --- Run the 64-bit examples beside the kit's DLL and simulated driver
read_card() {  # read_card SCENARIO|"" [FOLDER]: output, then "exit N"
  local dir=${2:-$work/win64}
  cp "$sdk/win64/ZXD25.dll" "$sdk/testing/win64/ftd2xx.dll" "$dir/"
  (cd "$dir" && ZXSIM_SCENARIO=$1 "$root/tools/runners/wine-run.sh" ./read_card.exe 2>&1; echo "exit $?")
}
run="$work/win64"
if [ -f "$work/msvc-win64/read_card.exe" ]; then
  out=$(read_card "$sdk/testing/scenarios/one-reader.scn" "$work/msvc-win64")
  expect_in "$out" "Readers found: 1" "MSVC-linked one-reader"
  expect_in "$out" "Type A card, UID: 04 A1 B2 C3" "MSVC-linked one-reader"
  expect_in "$out" "exit 0" "MSVC-linked one-reader"
fi
if [ -f "$run/read_card.exe" ]; then check_read_card; fi

# --- The kit's console tool runs too
out=$(cd "$run" && cp "$sdk/win64/zxd25-tool.exe" . &&
  ZXSIM_SCENARIO="$sdk/testing/scenarios/one-reader.scn" "$root/tools/runners/wine-run.sh" ./zxd25-tool.exe 2>&1)
expect_in "$out" "Readers found: 1" "zxd25-tool"

[ $failures -eq 0 ] && echo "SDK ok" || echo "$failures failure(s)"
[ $failures -eq 0 ]
