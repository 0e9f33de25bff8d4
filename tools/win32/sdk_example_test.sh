#!/usr/bin/env bash
# The SDK's example as a 32-bit integrator builds and runs it: the kit made as
# tools/dist.sh makes it, the example built with the kit README's own 32-bit
# command line, run in the 32-bit runner beside the kit's 32-bit ZXD25.dll and
# the kit's 32-bit driver double (testing/win32/), as its README says.
# It also links the example as an MSVC user would, with clang-cl against the
# kit's 32-bit ZXD25.lib, and runs that too.
# Usage: sdk_example_test.sh VERSION WIN64_DIRS WIN32_DIRS DOUBLE64 DOUBLE32 WORK_DIR
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -eq 6 ] || { echo "usage: $0 VERSION WIN64_DIRS WIN32_DIRS DOUBLE64 DOUBLE32 WORK_DIR" >&2; exit 2; }
version=$1 win64=$2 win32=$3 double64=$4 double32=$5 work=$6

. "$root/packaging/tests/example_common.sh"

case $work in */sdk-example-win32) ;; *) echo "sdk_example_test: unexpected work folder $work" >&2; exit 2 ;; esac
rm -rf "$work"
mkdir -p "$work"
zip="$work/ZXD25-sdk-$version.zip"
"$root/packaging/make-sdk.sh" "$version" "$win64" "$win32" "$double64" "$double32" "$zip" || exit 1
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
cp "$sdk/testing/win32/ftd2xx.dll" "$run/"
read_card() {  # read_card SCENARIO|"": output, then "exit N"
  (cd "$run" && ZXSIM_SCENARIO=$1 "$root/tools/runners/win32-run.sh" ./read_card.exe 2>&1; echo "exit $?")
}

check_read_card

# The example as an MSVC user links it, against the kit's 32-bit ZXD25.lib.
if msvc_build win32; then
  cp "$run/ZXD25.dll" "$run/ftd2xx.dll" "$work/msvc-win32/"
  out=$(cd "$work/msvc-win32" && ZXSIM_SCENARIO="$sdk/testing/scenarios/one-reader.scn" \
    "$root/tools/runners/win32-run.sh" ./read_card.exe 2>&1; echo "exit $?")
  expect_in "$out" "Readers found: 1" "MSVC-linked one-reader"
  expect_in "$out" "Type A card, UID: 04 A1 B2 C3" "MSVC-linked one-reader"
  expect_in "$out" "exit 0" "MSVC-linked one-reader"
fi

# The kit's 32-bit console tool, the same way.
out=$(cd "$run" && ZXSIM_SCENARIO="$sdk/testing/scenarios/one-reader.scn" "$root/tools/runners/win32-run.sh" ./zxd25-tool.exe list 2>&1)
expect_in "$out" "Readers found: 1" "zxd25-tool"

[ $failures -eq 0 ] && echo "32-bit SDK example ok" || echo "$failures failure(s)"
[ $failures -eq 0 ]
