#!/usr/bin/env bash
# The Linux part of dist as an integrator gets it, from the release build of
# the architecture (x86_64: build/linux, make build-linux; aarch64, armhf:
# build/linux-<arch>, the ARM presets): laid out by tools/dist.sh
# --linux-only into a scratch folder, then used the way its README says. The
# ARM files run under qemu-user with the cross toolchain's libraries, and the
# example is built with the cross compiler.
# Usage: linux_dist_test.sh VERSION WORKDIR [ARCH]
set -euo pipefail
version=$1 arch=${3:-x86_64}
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(realpath -m "$2")
case "$work" in
  "$root"/build/*) ;;
  *) echo "linux_dist_test: WORKDIR must be inside $root/build" >&2; exit 2 ;;
esac
# run: the emulator of an ARM file; cc and cmake_cross: how the example is built.
case "$arch" in
  x86_64) from=build/linux run=() cc=cc cmake_cross=() elf_machine=62 ;;
  aarch64 | armhf)
    from=build/linux-$arch
    triplet=aarch64-linux-gnu qemu=qemu-aarch64 elf_machine=183
    [ "$arch" = armhf ] && triplet=arm-linux-gnueabihf qemu=qemu-arm elf_machine=40
    run=("$qemu" -L "/usr/$triplet") cc=$triplet-gcc
    cmake_cross=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/linux-$arch.cmake")
    ;;
  *) echo "linux_dist_test: no architecture $arch (x86_64, aarch64, armhf)" >&2; exit 2 ;;
esac
if [ ! -f "$root/$from/bin/zxd25-tool" ] || [ ! -f "$root/$from/simdriver/libftd2xx.so" ]; then
  echo "linux_dist_test: the release Linux build is missing ($from/bin/zxd25-tool," >&2
  echo "$from/simdriver/libftd2xx.so): run make build-linux first" >&2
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
DIST_DIR="$work/dist" "$root/tools/dist.sh" --linux-only "$arch" >"$work/dist.log" 2>&1 ||
  { cat "$work/dist.log"; fail "tools/dist.sh --linux-only $arch"; }
d=$work/dist/linux-$arch
export LD_LIBRARY_PATH=$d/testing
export ZXSIM_SCENARIO=$d/testing/scenarios/one-reader.scn

echo "== the tool from dist, over the shipped simulation"
run 0 "${run[@]}" "$d/bin/zxd25-tool"
[ "$(grep -c '^Readers found: 1$' <<<"$out")" = 1 ] || fail "not exactly one reader listed"
[ "$(grep -cE '^  [0-9]+: ' <<<"$out")" = 1 ] || fail "not exactly one reader line"
grep -q '0: ZX-D25 Reader (815-12-0235)' <<<"$out" || fail "the scenario's reader is not listed"
run 0 "${run[@]}" "$d/bin/zxd25-tool" --version
[ "$out" = "zxd25-tool $version" ] || fail "--version says \"$out\", not zxd25-tool $version"
run 0 "${run[@]}" "$d/bin/zxd25-tool" --help
grep -q '^usage: zxd25-tool' <<<"$out" || fail "--help printed no usage on stdout"
run 2 "${run[@]}" "$d/bin/zxd25-tool" no-such-command
[ -z "$out" ] && grep -q '^usage: zxd25-tool' <<<"$err" || fail "a usage error goes to stderr only"
run 0 "${run[@]}" "$d/bin/zxd25-tool" read 0
grep -q 'UID: 04 A1 B2 C3' <<<"$out" || fail "the tool did not read the card on the scenario's reader"

# A card there while a file exists: the double's file checks go through the
# glibc floor's stat wrappers, whose layout number is the architecture's.
sed 's|^\[card\]$|[card]\npresent_while = '"$work"'/card-on|' "$d/testing/scenarios/one-reader.scn" >"$work/while.scn"
grep -q "^present_while = $work/card-on$" "$work/while.scn" || fail "no present_while in the scenario made for the test"
run 1 env ZXSIM_SCENARIO="$work/while.scn" "${run[@]}" "$d/bin/zxd25-tool" read 0
grep -q '^No card in the field.$' <<<"$out" || fail "a card was read while its file was missing"
touch "$work/card-on"
run 0 env ZXSIM_SCENARIO="$work/while.scn" "${run[@]}" "$d/bin/zxd25-tool" read 0
grep -q 'UID: 04 A1 B2 C3' <<<"$out" || fail "no card was read while its file existed"

echo "== the folder's guide"
[ -f "$d/README.md" ] && grep -q "linux-$arch\|Linux" "$d/README.md" || fail "no README.md in linux-$arch"
grep -q 'cp -a bin include lib share ' "$d/README.md" || fail "the guide's copy command drops share/"
if [ "$arch" = armhf ]; then
  grep -q 'ARMv6 boards .* are not served' "$d/README.md" || fail "the armhf guide does not say ARMv6 is not served"
else
  ! grep -q 'ARMv6\|<!--' "$d/README.md" || fail "the $arch guide keeps the armhf note"
fi
! grep -q 'x86-64\|x86_64' "$d/README.md" "$d/testing/README.md" || [ "$arch" = x86_64 ] ||
  fail "the $arch guides speak of x86-64"

echo "== every shipped ELF file is for $arch and loads on its oldest glibc"
elves=$(cd "$d" && find . -type f -exec sh -c 'head -c4 "$1" | grep -q ELF' _ {} \; -print | LC_ALL=C sort | tr '\n' ' ')
[ "$elves" = "./bin/zxd25-tool ./lib/libzxd25.so.1.0.0 ./testing/libftd2xx.so " ] ||
  fail "the shipped ELF files are: $elves"
"$root/packaging/tests/linux_elf_versions.sh" "$d" || fail "a shipped file needs a newer glibc or the C++ runtime"
for f in bin/zxd25-tool lib/libzxd25.so.1.0.0 testing/libftd2xx.so; do
  [ "$(od -An -tu2 -j18 -N2 "$d/$f" | tr -d ' ')" = "$elf_machine" ] || fail "$f is not an ELF file for $arch"
done
if [ "$arch" = armhf ]; then
  # ARMv7, floats in VFP registers: what Debian's armhf and its boards run.
  for f in bin/zxd25-tool lib/libzxd25.so.1.0.0 testing/libftd2xx.so; do
    attrs=$(readelf -A "$d/$f")
    grep -q 'Tag_CPU_arch: v7$' <<<"$attrs" && grep -q 'Tag_ABI_VFP_args: VFP registers' <<<"$attrs" ||
      fail "$f is not ARMv7 hard-float"
  done
fi
# The glibc floor's wrappers and static C++ runtime must keep the hardening.
python3 "$root/packaging/tests/check_hardening.py" "$d/bin/zxd25-tool:fortify" "$d/lib/libzxd25.so.1.0.0" \
  "$d/testing/libftd2xx.so" || fail "a shipped ELF file lost its hardening"

echo "== the wheel of this architecture, and no other, carries its library"
backend=$root/bindings/python/backend/zxd25_backend.py
case "$arch" in x86_64) tag=manylinux2014_x86_64 other=manylinux2014_aarch64 ;;
  aarch64) tag=manylinux2014_aarch64 other=manylinux2014_armv7l ;;
  armhf) tag=manylinux2014_armv7l other=manylinux2014_x86_64 ;;
esac
python3 "$backend" wheel "$work/wheels" --tag "$tag" --library "$d/lib/libzxd25.so.1.0.0" >/dev/null ||
  fail "no $tag wheel from the $arch library"
python3 -c 'import sys, zipfile, glob
w = glob.glob(sys.argv[1] + "/zxd25-*-" + sys.argv[2] + ".whl")
sys.exit(len(w) != 1 or zipfile.ZipFile(w[0]).read("zxd25/libzxd25.so.1") != open(sys.argv[3], "rb").read())' \
  "$work/wheels" "$tag" "$d/lib/libzxd25.so.1.0.0" || fail "the $tag wheel does not carry the $arch library"
! python3 "$backend" wheel "$work/wheels" --tag "$other" --library "$d/lib/libzxd25.so.1.0.0" 2>/dev/null ||
  fail "a $other wheel was made from the $arch library"

echo "== cmake --install into a temporary prefix (DESTDIR)"
DESTDIR="$work/destdir" cmake --install "$root/$from" --prefix /opt/zxd25 >"$work/install.log" ||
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
run 0 "${run[@]}" "$p/bin/zxd25-tool"
grep -q '^Readers found: 1$' <<<"$out" || fail "the installed tool does not find its library and the reader"

check_example() {
  run 0 "${run[@]}" "$1"
  grep -q '^1 reader(s)$' <<<"$out" && grep -q 'Type A card, UID 04 A1 B2 C3' <<<"$out" ||
    fail "$1 did not list one reader and read its card"
}
echo "== the shipped example with find_package(zxd25)"
[ -f "$d/example/list_and_read.c" ] && [ -f "$d/example/CMakeLists.txt" ] && [ -f "$d/example/Makefile" ] ||
  fail "the folder has no example/ with its CMake and pkg-config builds"
cmake -S "$d/example" -B "$work/example-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$p" "${cmake_cross[@]}" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >"$work/example-cmake.log" 2>&1 &&
  cmake --build "$work/example-cmake" >>"$work/example-cmake.log" 2>&1 ||
  { cat "$work/example-cmake.log"; fail "the example does not build with find_package(zxd25)"; }
LD_LIBRARY_PATH="$p/lib:$LD_LIBRARY_PATH" check_example "$work/example-cmake/list_and_read"

echo "== the shipped example with pkg-config (its Makefile)"
flags=$(PKG_CONFIG_PATH="$p/lib/pkgconfig" pkg-config --cflags --libs zxd25) || fail "pkg-config does not know zxd25"
echo "pkg-config --cflags --libs zxd25: $flags"
cp -r "$d/example" "$work/example-make"
make -C "$work/example-make" CC="$cc" CFLAGS="-Wall -Wextra -Werror -pedantic" PKG_CONFIG_PATH="$p/lib/pkgconfig" ||
  fail "the example does not build with pkg-config's flags"
LD_LIBRARY_PATH="$p/lib:$LD_LIBRARY_PATH" check_example "$work/example-make/list_and_read"
echo "linux_dist_test ($arch): all passed"
