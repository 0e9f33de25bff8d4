#!/usr/bin/env bash
# The SDK's example as a 32-bit integrator builds and runs it: the kit made as
# tools/dist.sh makes it, the example built with the kit README's own 32-bit
# command line, run in the 32-bit runner beside the kit's 32-bit ZXD25.dll and
# the 32-bit driver double.
# Usage: sdk_example_test.sh VERSION WIN64_DIRS WIN32_DIRS DOUBLE64 DOUBLE32 WORK_DIR
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -eq 6 ] || { echo "usage: $0 VERSION WIN64_DIRS WIN32_DIRS DOUBLE64 DOUBLE32 WORK_DIR" >&2; exit 2; }
version=$1 win64=$2 win32=$3 double64=$4 double32=$5 work=$6

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_in() {  # expect_in TEXT WHAT LABEL
  case $1 in *"$2"*) ;; *) fail "$3: no '$2' in:"; echo "$1" | sed 's/^/    /' ;; esac
}

case $work in */sdk-example-win32) ;; *) echo "sdk_example_test: unexpected work folder $work" >&2; exit 2 ;; esac
rm -rf "$work"
mkdir -p "$work"
zip="$work/ZXD25-sdk-$version.zip"
"$root/packaging/make-sdk.sh" "$version" "$win64" "$win32" "$double64" "$zip" || exit 1
unzip -q "$zip" -d "$work/unpacked" || exit 1
sdk="$work/unpacked/ZXD25-sdk-$version"

line=$(grep -E '^    gcc .*\.\./win32/' "$sdk/example/README.md" | head -n 1)
[ -n "$line" ] || { echo "FAIL: example/README.md gives no gcc line for win32"; exit 1; }
line=${line#    gcc }
echo "i686-w64-mingw32-gcc-posix $line"
(cd "$sdk/example" && eval "i686-w64-mingw32-gcc-posix $line" -Werror) || { echo "FAIL: the win32 example does not build"; exit 1; }

run="$work/run"
mkdir -p "$run"
mv "$sdk/example/read_card.exe" "$run/"
cp "$sdk/win32/ZXD25.dll" "$sdk/win32/zxd25-tool.exe" "$run/"
cp "$double32" "$run/ftd2xx.dll"
read_card() {  # read_card SCENARIO|"": output, then "exit N"
  (cd "$run" && ZXSIM_SCENARIO=$1 "$root/cmake/win32-run.sh" ./read_card.exe 2>&1; echo "exit $?")
}

out=$(read_card "$sdk/testing/scenarios/one-reader.scn")
expect_in "$out" "Readers found: 1" "one-reader"
expect_in "$out" "0: ZX-D25 Reader (" "one-reader"
expect_in "$out" "Type A card, UID: 04 A1 B2 C3" "one-reader"
expect_in "$out" "exit 0" "one-reader"

out=$(read_card "$sdk/testing/scenarios/cards-come-and-go.scn")
expect_in "$out" "Readers found: 2" "cards-come-and-go"
expect_in "$out" "No Type A card: 160" "cards-come-and-go (its first replies are lost)"
expect_in "$out" "exit 1" "cards-come-and-go"

out=$(read_card "")
expect_in "$out" "Readers found: 0" "no scenario"
expect_in "$out" "exit 2" "no scenario"

# The kit's 32-bit console tool, the same way.
out=$(cd "$run" && ZXSIM_SCENARIO="$sdk/testing/scenarios/one-reader.scn" "$root/cmake/win32-run.sh" ./zxd25-tool.exe list 2>&1)
expect_in "$out" "Readers found: 1" "zxd25-tool"

[ $failures -eq 0 ] && echo "32-bit SDK example ok" || echo "$failures failure(s)"
[ $failures -eq 0 ]
