#!/usr/bin/env bash
# Lays out the shipped files: dist/win64, dist/win32, dist/include,
# dist/linux-x86_64, dist/linux-aarch64, dist/linux-armhf, and the debug
# information of the shipped binaries in dist/debug; beside them the SDK zip,
# the card typer's installers (NSIS and Windows Installer) and their winget
# manifest in dist/winget.
# Test doubles (the ftd2xx.dll double) are never shipped.
#
# Signing: with SIGN_PKCS12 (the maker's certificate and key) and
# SIGN_PASSWORD_FILE (a file holding its password), optionally
# SIGN_TIMESTAMP_URL, every shipped PE file is signed (tools/sign-pe.sh) before
# the packages are made from it, the installer's plug-ins before it is packed,
# the installer last, and the managed assembly inside the NuGet package;
# SHA256SUMS gets a detached CMS signature, SHA256SUMS.p7s. A release
# (SIGN_REQUIRED=1, which make release sets) fails without a certificate.
# Reproducible: file times are the commit's (SOURCE_DATE_EPOCH), packages list
# their files in a fixed order. DIST_DIR puts it all elsewhere (tests).
# Last, dist/SHA256SUMS lists every file in the format sha256sum -c reads.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
: "${SOURCE_DATE_EPOCH:=$(git log -1 --format=%ct 2>/dev/null || echo 0)}"
export SOURCE_DATE_EPOCH
dist=$(realpath -m "${DIST_DIR:-dist}")
# It is emptied first: never the tree itself or anything above it.
case "$root/" in
  "$dist"/*) echo "dist: refusing to empty $dist" >&2; exit 1 ;;
esac
[ "$dist" != / ] || { echo "dist: refusing to empty /" >&2; exit 1; }
if [ "${SIGN_REQUIRED:-}" = 1 ] && [ -z "${SIGN_PKCS12:-}" ]; then
  echo "dist: a release is signed: give SIGN_PKCS12 and SIGN_PASSWORD_FILE (docs/maintainers.md, Releases)" >&2
  exit 1
fi
if [ -n "${SIGN_PKCS12:-}" ]; then
  : "${SIGN_PASSWORD_FILE:?dist: SIGN_PKCS12 needs SIGN_PASSWORD_FILE, a file holding its password}"
  [ -r "$SIGN_PKCS12" ] || { echo "dist: cannot read SIGN_PKCS12=$SIGN_PKCS12" >&2; exit 1; }
  [ -r "$SIGN_PASSWORD_FILE" ] || { echo "dist: cannot read SIGN_PASSWORD_FILE=$SIGN_PASSWORD_FILE" >&2; exit 1; }
  SIGN_PKCS12=$(realpath "$SIGN_PKCS12") SIGN_PASSWORD_FILE=$(realpath "$SIGN_PASSWORD_FILE")
  export SIGN_PKCS12 SIGN_PASSWORD_FILE SIGN_TIMESTAMP_URL
fi
rm -rf "$dist"
mkdir -p "$dist/win64" "$dist/win32" "$dist/include"

# name: widths it ships for
shipped=(
  "ZXD25.dll:win64 win32"
  "libZXD25.dll.a:win64 win32"
  "ZXD25.def:win64 win32"
  "KWG40.exe:win64"
  "KWG40.lc3:win64"
  "ZXx12.dll:win64 win32"
  "IdFixer.exe:win32"
  "zxd25-tool.exe:win64 win32"
)
# Programs and DLLs ship stripped; their debug information goes to
# dist/debug/<width>/<name>.debug, named in the binary by a debug link, so a
# crash report from a site can still be read against the shipped file.
ship_binary() {
  local width=$1 file=$2 name
  name=$(basename "$file")
  local prefix=x86_64-w64-mingw32-
  [ "$width" = win32 ] && prefix=i686-w64-mingw32-
  mkdir -p "$dist/debug/$width"
  "${prefix}objcopy" --only-keep-debug "$file" "$dist/debug/$width/$name.debug"
  "${prefix}objcopy" --strip-debug --strip-unneeded \
    --add-gnu-debuglink="$dist/debug/$width/$name.debug" "$file" "$dist/$width/$name"
  if "${prefix}objdump" -h "$dist/$width/$name" | grep -q '\.debug_'; then
    echo "$dist/$width/$name still carries debug information" >&2
    exit 1
  fi
}

[ "${1:-}" = --linux-only ] && shipped=()
for entry in "${shipped[@]}"; do
  name=${entry%%:*}
  for width in ${entry#*:}; do
    for dir in build/$width/bin build/$width/lib; do
      if [ -f "$dir/$name" ]; then
        case "$name" in
          *.exe | *.dll) ship_binary "$width" "$dir/$name" ;;
          *) cp "$dir/$name" "$dist/$width/" ;;
        esac
        break
      fi
    done
  done
done
# zxd25.h as the build stamped it (the version), from the 64-bit build.
[ "${1:-}" = --linux-only ] || cp build/win64/bin/zxd25.h "$dist/include/"
# Neither width's double, whatever the letter case.
if [ -n "$(find "$dist/win64" "$dist/win32" -iname ftd2xx.dll)" ]; then
  echo "the driver double must never ship" >&2
  exit 1
fi
# Linux (release builds: x86-64 in build/linux, the ARM boards in
# build/linux-aarch64 and build/linux-armhf): dist/linux-<arch> is the tree
# cmake --install makes (lib/ with the library, its soname links,
# pkgconfig/zxd25.pc, cmake/zxd25/ and udev/rules.d/60-zxd25.rules;
# include/zxd25.h; bin/zxd25-tool; share/man), relocatable, so it is used in
# place or copied under a prefix; beside it README.md, example/ and testing/
# with the libftd2xx.so double and sample scenarios, the only place the
# double ships.
# linux_arch ARCH: sets from (the build), tools (binutils' prefix), label
# (for the guides) and floor (the oldest glibc it loads on).
linux_arch() {
  case "$1" in
    x86_64) from=build/linux tools="" label=x86-64 floor=2.17 ;;
    aarch64) from=build/linux-aarch64 tools=aarch64-linux-gnu- label="arm64 (aarch64)" floor=2.17 ;;
    armhf) from=build/linux-armhf tools=arm-linux-gnueabihf- label="armhf (ARMv7, hard-float)" floor=2.4 ;;
    *) echo "dist: no Linux architecture $1 (x86_64, aarch64, armhf)" >&2; exit 2 ;;
  esac
}
ship_linux_elf() {
  local arch=$1 from=$2 to=$3 debug=$dist/debug/linux-$1/$(basename "$3").debug
  mkdir -p "$(dirname "$debug")"
  "${tools}objcopy" --only-keep-debug "$from" "$debug"
  "${tools}objcopy" --strip-debug --strip-unneeded --add-gnu-debuglink="$debug" "$from" "$to"
}
# A guide written for x86-64, told for this architecture.
for_arch() {
  sed -e "s|linux-x86_64|linux-$arch|g" -e "s|Linux x86-64|Linux $label|g" -e "s|glibc 2\.17|glibc $floor|g" "$@"
}
ship_linux() {
  local arch=$1 from tools label floor lib libpath to=$dist/linux-$1
  linux_arch "$arch"
  if [ ! -f $from/cmake_install.cmake ] || [ ! -f $from/simdriver/libftd2xx.so ]; then
    echo "dist: $from lacks the shipped Linux files or their install rules: run make build-linux" >&2
    exit 1
  fi
  lib=$(cd "$from/bin" && ls libzxd25.so.*.*.*)
  mkdir -p "$to/testing/scenarios" "$to/example"
  DESTDIR="" cmake --install "$from" --prefix "$to" >/dev/null
  libpath=$(find "$to" -name "$lib" -type f)
  ship_linux_elf "$arch" "$from/bin/$lib" "$libpath"
  ship_linux_elf "$arch" "$from/bin/zxd25-tool" "$to/bin/zxd25-tool"
  ship_linux_elf "$arch" "$from/simdriver/libftd2xx.so" "$to/testing/libftd2xx.so"
  cp packaging/sdk/testing/scenarios/*.scn "$to/testing/scenarios/"
  # The scenario format is the Windows SDK's, written down once there.
  local format
  format=$(sed -n '/^## Scenario format$/,$p' packaging/sdk/testing/README.md)
  [ -n "$format" ] || { echo "dist: packaging/sdk/testing/README.md has no section \"## Scenario format\"" >&2; exit 1; }
  { for_arch packaging/linux/testing/README.md; echo; printf '%s\n' "$format"; } >"$to/testing/README.md"
  for_arch packaging/linux/README.md >"$to/README.md"
  # The armhf guide says which boards it does not serve.
  if [ "$arch" = armhf ]; then
    sed -i 's|^<!-- armhf: \(.*\) -->$|\1|' "$to/README.md"
  else
    sed -i '/^<!-- armhf: .* -->$/d' "$to/README.md"
  fi
  cp reader/examples/linux/list_and_read.c reader/examples/linux/CMakeLists.txt packaging/linux/example/Makefile "$to/example/"
  cp CHANGELOG.md "$to/"
  bindings/ship.sh "$to"
  # The shipped Python binding declares all 59 functions in the shipped
  # library (one this machine can load: x86-64).
  if [ "$arch" = x86_64 ]; then
    PYTHONPATH="$to/bindings/python" PYTHONDONTWRITEBYTECODE=1 python3 -c 'import sys, zxd25; zxd25.load(sys.argv[1])' \
      "$libpath" || { echo "the Python binding does not load $libpath" >&2; exit 1; }
  fi
  local names
  names=$("${tools}nm" -D --defined-only --without-symbol-versions "$libpath" | awk '$2 != "A" {print $3}' | sort)
  if [ "$names" != "$(grep -E '^[A-Za-z_]' reader/tests/zxd25_exports.txt | sort)" ]; then
    echo "$libpath does not export exactly the names of zxd25.h" >&2
    exit 1
  fi
  if find "$to" -name 'libftd2xx*' ! -path "$to/testing/*" | grep -q .; then
    echo "the driver double must never ship outside testing/" >&2
    exit 1
  fi
  packaging/tests/linux_elf_versions.sh "$to" ||
    { echo "dist: a shipped Linux file would not load on glibc $floor" >&2; exit 1; }
}
linux_arches=(x86_64 aarch64 armhf)
# --linux-only [ARCH...]: the Linux part alone (x86_64 unless named), into
# DIST_DIR (packaging/tests/linux_dist_test.sh).
if [ "${1:-}" = --linux-only ]; then
  shift
  [ $# -gt 0 ] || set -- x86_64
  for arch; do
    ship_linux "$arch"
    echo "$dist/linux-$arch/:"
    (cd "$dist/linux-$arch" && find . \( -type f -o -type l \) | LC_ALL=C sort | sed 's|^\./|  |')
  done
  exit 0
fi
for arch in "${linux_arches[@]}"; do
  linux_arch "$arch"
  if [ -d "$from/bin" ]; then
    ship_linux "$arch"
  else
    echo "dist: $from is not built: no linux-$arch" >&2
  fi
done


# The SDK's testing/ ships the driver double of each width: signed like the
# rest, in folders of their own (never in dist/win64 or dist/win32).
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
doubles=()
for width in win64 win32; do
  mkdir "$stage/$width"
  cp build/$width/bin/ftd2xx.dll "$stage/$width/ftd2xx.dll"
  doubles+=("$stage/$width/ftd2xx.dll")
done
# The Windows Installer package's custom actions: inside the package only,
# signed like the rest.
msi_actions=()
if [ -f build/win64/bin/KWG40-msi-actions.dll ]; then
  ship_binary win64 build/win64/bin/KWG40-msi-actions.dll
  mv "$dist/win64/KWG40-msi-actions.dll" "$stage/KWG40-msi-actions.dll"
  msi_actions=("$stage/KWG40-msi-actions.dll")
fi

# Padded and checksummed as signing leaves them, so the unsigned files equal
# the signed ones with their signatures removed; then signed, before anything
# is packed from them.
mapfile -t pe_files < <(cd "$dist" && find win64 win32 -type f \( -name '*.exe' -o -name '*.dll' \) | LC_ALL=C sort)
(cd "$dist" && "$root/tools/pe-seal.py" "${pe_files[@]}" "${doubles[@]}" "${msi_actions[@]}")
if [ -n "${SIGN_PKCS12:-}" ]; then
  echo "Signing ${#pe_files[@]} files and the SDK's two driver doubles with $SIGN_PKCS12"
  (cd "$dist" && "$root/tools/sign-pe.sh" "${pe_files[@]}")
  tools/sign-pe.sh "${doubles[@]}" "${msi_actions[@]}"
else
  echo "dist: no certificate given (SIGN_PKCS12, SIGN_PASSWORD_FILE): the files and the installer are NOT signed"
fi

# Python: dist/python/ holds a wheel per platform with the library just laid
# out (signed, for Windows) inside the package, the pure wheel and the sdist
# (which use the system's library). pip installs each with --no-index.
# The shipped Linux library (relative to dist), when the Linux part was laid
# out: the Linux wheel and the NuGet package both carry it.
linux_lib=$(cd "$dist" && ls linux-x86_64/lib/libzxd25.so.*.*.* 2>/dev/null | head -n 1 || true)
arm64_lib=$(cd "$dist" && ls linux-aarch64/lib/libzxd25.so.*.*.* 2>/dev/null | head -n 1 || true)
armhf_lib=$(cd "$dist" && ls linux-armhf/lib/libzxd25.so.*.*.* 2>/dev/null | head -n 1 || true)
py_backend=bindings/python/backend/zxd25_backend.py
mkdir -p "$dist/python"
for entry in win_amd64:win64/ZXD25.dll win32:win32/ZXD25.dll \
    "manylinux2014_x86_64:${linux_lib:-linux-x86_64/lib/libzxd25.so.1}" \
    "manylinux2014_aarch64:${arm64_lib:-linux-aarch64/lib/libzxd25.so.1}" \
    "manylinux2014_armv7l:${armhf_lib:-linux-armhf/lib/libzxd25.so.1}"; do
  if [ -f "$dist/${entry#*:}" ]; then
    python3 "$py_backend" wheel "$dist/python" --tag "${entry%%:*}" --library "$dist/${entry#*:}" >/dev/null
  else
    echo "dist: ${entry#*:} is not built: no ${entry%%:*} wheel" >&2
  fi
done
python3 "$py_backend" wheel "$dist/python" >/dev/null
python3 "$py_backend" sdist "$dist/python" >/dev/null

# Fixed modes and times: the packages store both.
chmod -R u+rwX,go+rX,go-w "$dist"
find "$dist" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

# Packages beside the folders, made from the files just laid out.
version=$(sed -n 's/^#define ZX_VERSION_STR "\(.*\)"$/\1/p' build/win64/generated/zx_version.h)
packaging/make-sdk.sh "$version" "$dist/win64:$dist/include" "$dist/win32" "${doubles[@]}" "$dist/ZXD25-sdk-$version.zip"
if [ -f "$dist/win64/KWG40.exe" ]; then
  packaging/make-installer.sh "$version" "$dist/win64" "$dist/KWG40-setup-$version.exe"
  [ -n "${SIGN_PKCS12:-}" ] && tools/sign-pe.sh "$dist/KWG40-setup-$version.exe"
  # The same files as a Windows Installer package, signed alike; then the
  # winget manifest, with both installers' final hashes.
  packaging/make-msi.sh "$version" "$dist/win64" "${msi_actions[0]}" "$dist/KWG40-$version.msi"
  [ -n "${SIGN_PKCS12:-}" ] && tools/sign-pe.sh "$dist/KWG40-$version.msi"
  packaging/make-winget.sh "$version" "$dist/KWG40-setup-$version.exe" "$dist/KWG40-$version.msi" "$dist/winget"
  touch -d "@$SOURCE_DATE_EPOCH" "$dist/winget" "$dist/winget"/*
else
  echo "KWG40.exe is not built yet: no installer" >&2
fi
# The C# layer as the Zxd25 NuGet package (dist/nuget), from the shipped
# libraries just laid out; packed offline, dotnet's caches in the stage.
if ! command -v dotnet >/dev/null; then
  echo "dotnet (the .NET SDK) is not installed: no NuGet package" >&2
elif [ -z "$linux_lib" ]; then
  echo "the Linux library is not built yet (make build-linux): no NuGet package" >&2
else
  arm_runtimes=()
  [ -z "$arm64_lib" ] || arm_runtimes+=("linux-arm64=$dist/$arm64_lib")
  [ -z "$armhf_lib" ] || arm_runtimes+=("linux-arm=$dist/$armhf_lib")
  bindings/csharp/package/pack.sh "$version" "$dist/win64/ZXD25.dll" "$dist/win32/ZXD25.dll" "$dist/$linux_lib" \
    "$dist/nuget" "$stage/nuget" "${arm_runtimes[@]}" >/dev/null
  # The package's own programs (the managed assembly, whatever its name) are
  # signed in place inside it; its native libraries are the signed ones.
  [ -n "${SIGN_PKCS12:-}" ] && python3 tools/sign-package-pe.py "$dist"/nuget/*.nupkg
  touch -d "@$SOURCE_DATE_EPOCH" "$dist/nuget" "$dist"/nuget/*.nupkg
fi
find "$dist" -maxdepth 1 -type f -exec touch -d "@$SOURCE_DATE_EPOCH" {} +

# Checksums of every file, for a site to check a download against.
(cd "$dist" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | xargs -d '\n' sha256sum) >"$stage/SHA256SUMS"
mv "$stage/SHA256SUMS" "$dist/SHA256SUMS"
# Signed by the release key as a detached CMS (PKCS#7) signature in DER, which
# openssl cms -verify checks on Linux and .NET's SignedCms on Windows. No
# signed attributes (no signing time): a signed build stays reproducible.
if [ -n "${SIGN_PKCS12:-}" ]; then
  keys=$stage/sums-key
  (umask 077 && mkdir "$keys")
  # The key leaves the PKCS#12 file encrypted with its own password.
  openssl pkcs12 -in "$SIGN_PKCS12" -passin "file:$SIGN_PASSWORD_FILE" -nocerts -passout fd:3 \
    -out "$keys/key.pem" 3<"$SIGN_PASSWORD_FILE" 2>/dev/null
  openssl pkcs12 -in "$SIGN_PKCS12" -passin "file:$SIGN_PASSWORD_FILE" -nokeys -clcerts -out "$keys/signer.pem" 2>/dev/null
  openssl pkcs12 -in "$SIGN_PKCS12" -passin "file:$SIGN_PASSWORD_FILE" -nokeys -cacerts -out "$keys/chain.pem" 2>/dev/null
  chain=()
  [ -s "$keys/chain.pem" ] && chain=(-certfile "$keys/chain.pem")
  openssl cms -sign -binary -noattr -md sha256 -in "$dist/SHA256SUMS" -signer "$keys/signer.pem" \
    -inkey "$keys/key.pem" -passin "file:$SIGN_PASSWORD_FILE" "${chain[@]}" -outform DER -out "$dist/SHA256SUMS.p7s"
  openssl cms -verify -binary -inform DER -in "$dist/SHA256SUMS.p7s" -content "$dist/SHA256SUMS" -purpose any \
    -CAfile "$keys/chain.pem" -out /dev/null 2>/dev/null ||
    openssl cms -verify -binary -inform DER -in "$dist/SHA256SUMS.p7s" -content "$dist/SHA256SUMS" -purpose any \
      -out /dev/null 2>/dev/null ||
    { echo "dist: SHA256SUMS.p7s does not verify" >&2; exit 1; }
  rm -rf "$keys"
fi
touch -d "@$SOURCE_DATE_EPOCH" "$dist"/SHA256SUMS*

echo "$dist/:"
(cd "$dist" && find . \( -type f -o -type l \) | LC_ALL=C sort | sed 's|^\./|  |')
