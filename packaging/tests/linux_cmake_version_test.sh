#!/usr/bin/env bash
# A source build on a machine whose CMake is too old for the presets says
# what it needs before anything is configured, instead of CMake taking the
# preset's name for a source folder. A stand-in cmake on PATH plays each
# version and logs how it was called.
# Usage: linux_cmake_version_test.sh WORKDIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(realpath -m "$1")
rm -rf "$work"
mkdir -p "$work/bin"
fail() { echo "FAIL: $*" >&2; exit 1; }
unset MAKEFLAGS MFLAGS MAKELEVEL
cat >"$work/bin/cmake" <<'SH'
#!/bin/sh
echo "$*" >>"$ZX_FAKE_LOG"
[ "$1" = --version ] && { echo "cmake version $ZX_FAKE_VERSION"; exit 0; }
exit 1
SH
chmod +x "$work/bin/cmake"
export ZX_FAKE_LOG=$work/cmake.log
for case in 3.18.4:fail 3.22.1:fail 3.24.9:fail 3.25.0:ok 3.25.1:ok 3.31.6:ok 4.0.2:ok; do
  version=${case%%:*}
  : >"$ZX_FAKE_LOG"
  rc=0
  out=$(ZX_FAKE_VERSION=$version PATH="$work/bin:$PATH" make -s -C "$root" cmake-version 2>&1) || rc=$?
  echo "cmake $version: exit $rc: $out"
  if [ "${case#*:}" = ok ]; then
    [ "$rc" -eq 0 ] && [ -z "$out" ] || fail "CMake $version was refused"
  else
    [ "$rc" -ne 0 ] && grep -q "needs CMake 3.25 or later .* this machine has $version" <<<"$out" ||
      fail "CMake $version was not refused with the version needed"
  fi
done
# The Linux build itself stops there, before any preset is configured.
: >"$ZX_FAKE_LOG"
rc=0
out=$(ZX_FAKE_VERSION=3.18.4 PATH="$work/bin:$PATH" make -s -C "$root" build-linux build-native 2>&1) || rc=$?
echo "make build-linux build-native with cmake 3.18.4: exit $rc: $out"
[ "$rc" -ne 0 ] && grep -q 'needs CMake 3.25' <<<"$out" || fail "make build-linux did not stop on CMake 3.18"
! grep -v '^--version$' "$ZX_FAKE_LOG" | grep -q . || fail "cmake was run for more than its version: $(cat "$ZX_FAKE_LOG")"
echo "linux_cmake_version_test: all passed"
