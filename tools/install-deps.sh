#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: tools/install-deps.sh [extra-package ...]
# Never installs wine32: on these machines it breaks wine.
set -euo pipefail

packages=(
  cmake ninja-build make g++ googletest python3 pkg-config
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  wine wine64 xvfb xauth x11-xkb-utils imagemagick
  nsis msitools wixl zip unzip osslsigncode openssl 7zip
  python3-pytest python3-yaml python3-venv mono-mcs mono-runtime fp-compiler clang lld llvm
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf
  "$@"
)
# Installed without what they recommend: qemu-user's recommended
# qemu-user-binfmt would register every architecture with binfmt_misc on the
# host. The ARM tests name the emulator themselves.
plain=(qemu-user)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=() missing_plain=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
for p in "${plain[@]}"; do installed "$p" || missing_plain+=("$p"); done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_plain[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]} ${missing_plain[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
# Several builds may install at once: one of ours installs at a time, and apt
# waits for anyone else's package lock.
# The lock is dpkg's own root-owned folder, opened to read: no file of ours to
# leave behind, and no path in a world-writable folder a planted link redirects.
if command -v flock >/dev/null; then
  exec 9</var/lib/dpkg
  flock 9
fi
lock=(-o DPkg::Lock::Timeout=900)
# The lists lock has no timeout of its own: wait while another update holds it.
for _ in $(seq 180); do
  out=$($sudo apt-get "${lock[@]}" update -qq 2>&1) && break
  grep -q 'lists/lock' <<<"$out" || { echo "$out" >&2; exit 1; }
  sleep 5
done
# With recommends: Wine's X11 driver needs the X libraries and fonts it only
# recommends. (wine64 also recommends wine32, which apt cannot take without the
# i386 architecture, and we never enable it.)
[ ${#missing[@]} -eq 0 ] ||
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock[@]}" install -y -qq "${missing[@]}" >/dev/null
[ ${#missing_plain[@]} -eq 0 ] ||
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends \
    "${missing_plain[@]}" >/dev/null
