#!/usr/bin/env bash
# The Linux part of dist as an integrator gets it, from the release build in
# build/linux (make build-linux): laid out by tools/dist.sh --linux-only into
# a scratch folder, then used the way its README says.
# Usage: linux_dist_test.sh VERSION WORKDIR
set -euo pipefail
version=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(realpath -m "$2")
case "$work" in
  "$root"/build/*) ;;
  *) echo "linux_dist_test: WORKDIR must be inside $root/build" >&2; exit 2 ;;
esac
if [ ! -f "$root/build/linux/bin/zxd25-tool" ] || [ ! -f "$root/build/linux/simdriver/libftd2xx.so" ]; then
  echo "linux_dist_test: the release Linux build is missing (build/linux/bin/zxd25-tool," >&2
  echo "build/linux/simdriver/libftd2xx.so): run make build-linux first" >&2
  exit 1
fi
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
# run EXPECTED_RC COMMAND...: its stdout in $out, stderr in $err.
run() {
  local want=$1 rc=0
  shift
  out=$("$@" 2>"$work/stderr") || rc=$?
  err=$(cat "$work/stderr")
  printf '$ %s\n%s\n%s\n' "$*" "$out" "$err"
  [ "$rc" -eq "$want" ] || fail "exit code $rc, expected $want: $*"
}

echo "== the Linux part of dist"
DIST_DIR="$work/dist" "$root/tools/dist.sh" --linux-only >"$work/dist.log" 2>&1 ||
  { cat "$work/dist.log"; fail "tools/dist.sh --linux-only"; }
d=$work/dist/linux-x86_64
export LD_LIBRARY_PATH=$d/testing
export ZXSIM_SCENARIO=$d/testing/scenarios/one-reader.scn

echo "== the tool from dist, over the shipped simulation"
run 0 "$d/bin/zxd25-tool"
[ "$(grep -c '^Readers found: 1$' <<<"$out")" = 1 ] || fail "not exactly one reader listed"
[ "$(grep -cE '^  [0-9]+: ' <<<"$out")" = 1 ] || fail "not exactly one reader line"
grep -q '0: ZX-D25 Reader (815-12-0235)' <<<"$out" || fail "the scenario's reader is not listed"
run 0 "$d/bin/zxd25-tool" --version
[ "$out" = "zxd25-tool $version" ] || fail "--version says \"$out\", not zxd25-tool $version"
run 0 "$d/bin/zxd25-tool" --help
grep -q '^usage: zxd25-tool' <<<"$out" || fail "--help printed no usage on stdout"
run 2 "$d/bin/zxd25-tool" no-such-command
[ -z "$out" ] && grep -q '^usage: zxd25-tool' <<<"$err" || fail "a usage error goes to stderr only"

echo "== every shipped ELF file loads on glibc 2.17"
elves=$(cd "$d" && find . -type f -exec sh -c 'head -c4 "$1" | grep -q ELF' _ {} \; -print | LC_ALL=C sort | tr '\n' ' ')
[ "$elves" = "./bin/zxd25-tool ./lib/libzxd25.so.1.0.0 ./testing/libftd2xx.so " ] ||
  fail "the shipped ELF files are: $elves"
"$root/packaging/tests/linux_elf_versions.sh" "$d" || fail "a shipped file needs a newer glibc or the C++ runtime"
# The glibc floor's wrappers and static C++ runtime must keep the hardening.
python3 "$root/packaging/tests/check_hardening.py" "$d/bin/zxd25-tool:fortify" "$d/lib/libzxd25.so.1.0.0" \
  "$d/testing/libftd2xx.so" || fail "a shipped ELF file lost its hardening"

echo "== cmake --install into a temporary prefix (DESTDIR)"
DESTDIR="$work/destdir" cmake --install "$root/build/linux" --prefix /opt/zxd25 >"$work/install.log" ||
  { cat "$work/install.log"; fail "cmake --install"; }
# Relocatable: used where DESTDIR put it, not at /opt/zxd25.
p=$work/destdir/opt/zxd25
for f in lib/libzxd25.so.1.0.0 lib/libzxd25.so.1 lib/libzxd25.so include/zxd25.h bin/zxd25-tool \
  lib/pkgconfig/zxd25.pc lib/cmake/zxd25/zxd25Config.cmake lib/cmake/zxd25/zxd25ConfigVersion.cmake \
  lib/udev/rules.d/60-zxd25.rules; do
  [ -e "$p/$f" ] || fail "cmake --install did not install $f"
done
# The tool's manual page in both trees, with the version the build stamped.
for tree in "$d" "$p"; do
  grep -q "^\.TH ZXD25-TOOL 1 .*\"zxd25-tool $version\"" "$tree/share/man/man1/zxd25-tool.1" ||
    fail "$tree lacks share/man/man1/zxd25-tool.1 stamped with version $version"
done
[ "$(readlink "$p/lib/libzxd25.so")" = libzxd25.so.1 ] && [ "$(readlink "$p/lib/libzxd25.so.1")" = libzxd25.so.1.0.0 ] ||
  fail "the soname links are wrong"
grep -q 'TAG+="uaccess"' "$p/lib/udev/rules.d/60-zxd25.rules" && grep -q 'GROUP="plugdev"' "$p/lib/udev/rules.d/60-zxd25.rules" ||
  fail "the udev rule lacks uaccess or the plugdev group"
run 0 "$p/bin/zxd25-tool"
grep -q '^Readers found: 1$' <<<"$out" || fail "the installed tool does not find its library and the reader"

check_example() {
  run 0 "$1"
  grep -q '^1 reader(s)$' <<<"$out" && grep -q 'Type A card, UID 04 A1 B2 C3' <<<"$out" ||
    fail "$1 did not list one reader and read its card"
}
echo "== the example with find_package(zxd25)"
cmake -S "$root/reader/examples/linux" -B "$work/example-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$p" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >"$work/example-cmake.log" 2>&1 &&
  cmake --build "$work/example-cmake" >>"$work/example-cmake.log" 2>&1 ||
  { cat "$work/example-cmake.log"; fail "the example does not build with find_package(zxd25)"; }
LD_LIBRARY_PATH="$p/lib:$LD_LIBRARY_PATH" check_example "$work/example-cmake/list_and_read"

echo "== the example with pkg-config"
flags=$(PKG_CONFIG_PATH="$p/lib/pkgconfig" pkg-config --cflags --libs zxd25) || fail "pkg-config does not know zxd25"
echo "pkg-config --cflags --libs zxd25: $flags"
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -Werror -pedantic "$root/reader/examples/linux/list_and_read.c" $flags \
  -o "$work/example-pkgconfig" || fail "the example does not build with pkg-config's flags"
LD_LIBRARY_PATH="$p/lib:$LD_LIBRARY_PATH" check_example "$work/example-pkgconfig"
echo "linux_dist_test: all passed"
