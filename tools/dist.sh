#!/usr/bin/env bash
# Lays out the shipped files: dist/win64, dist/win32, dist/include,
# dist/linux-x86_64, and the debug information of the shipped binaries in
# dist/debug; beside them the SDK zip and the card typer's installer.
# Test doubles (the ftd2xx.dll double) are never shipped.
set -euo pipefail
cd "$(dirname "$0")/.."
rm -rf dist
mkdir -p dist/win64 dist/win32 dist/include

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
  mkdir -p "dist/debug/$width"
  "${prefix}objcopy" --only-keep-debug "$file" "dist/debug/$width/$name.debug"
  "${prefix}objcopy" --strip-debug --strip-unneeded \
    --add-gnu-debuglink="dist/debug/$width/$name.debug" "$file" "dist/$width/$name"
  if "${prefix}objdump" -h "dist/$width/$name" | grep -q '\.debug_'; then
    echo "dist/$width/$name still carries debug information" >&2
    exit 1
  fi
}

for entry in "${shipped[@]}"; do
  name=${entry%%:*}
  for width in ${entry#*:}; do
    for dir in build/$width/bin build/$width/lib; do
      if [ -f "$dir/$name" ]; then
        case "$name" in
          *.exe | *.dll) ship_binary "$width" "$dir/$name" ;;
          *) cp "$dir/$name" "dist/$width/" ;;
        esac
        break
      fi
    done
  done
done
[ -f reader/zxd25.h ] && cp reader/zxd25.h dist/include/
if ls dist/win64/ftd2xx.dll dist/win32/ftd2xx.dll >/dev/null 2>&1; then
  echo "the driver double must never ship" >&2
  exit 1
fi
# Linux x86-64 (a release build in build/linux): the library with its
# symlinks, the tool, the pkg-config file and the udev rule. The libftd2xx.so
# double stays in the build tree.
ship_linux() {
  local from=build/linux/bin to=dist/linux-x86_64 lib
  lib=$(cd "$from" && ls libzxd25.so.*.*.*)
  mkdir -p "$to" dist/debug/linux-x86_64
  for name in "$lib" zxd25-tool; do
    objcopy --only-keep-debug "$from/$name" "dist/debug/linux-x86_64/$name.debug"
    objcopy --strip-debug --strip-unneeded \
      --add-gnu-debuglink="dist/debug/linux-x86_64/$name.debug" "$from/$name" "$to/$name"
  done
  local major=${lib#libzxd25.so.}
  major=${major%%.*}
  ln -s "$lib" "$to/libzxd25.so.$major"
  ln -s "libzxd25.so.$major" "$to/libzxd25.so"
  cp build/linux/zxd25.pc reader/60-zxd25.rules "$to/"
  bindings/ship.sh "$to"
  # The shipped Python binding declares all 59 functions in the shipped library.
  PYTHONPATH="$to/bindings/python" PYTHONDONTWRITEBYTECODE=1 python3 -c 'import sys, zxd25; zxd25.load(sys.argv[1])' \
    "$to/$lib" || { echo "the Python binding does not load $to/$lib" >&2; exit 1; }
  local names
  names=$(nm -D --defined-only "$to/$lib" | awk '{print $3}' | sort)
  if [ "$names" != "$(grep -E '^[A-Za-z_]' reader/tests/zxd25_exports.txt | sort)" ]; then
    echo "$to/$lib does not export exactly the names of zxd25.h" >&2
    exit 1
  fi
  if ls "$to"/libftd2xx* >/dev/null 2>&1; then
    echo "the driver double must never ship" >&2
    exit 1
  fi
}
[ -d build/linux/bin ] && ship_linux


# Packages beside the folders, made from the files just laid out.
version=$(sed -n 's/^#define ZX_VERSION_STR "\(.*\)"$/\1/p' build/win64/generated/zx_version.h)
packaging/make-sdk.sh "$version" dist/win64 dist/win32 build/win64/bin/ftd2xx.dll "dist/ZXD25-sdk-$version.zip"
if [ -f dist/win64/KWG40.exe ]; then
  packaging/make-installer.sh "$version" dist/win64 "dist/KWG40-setup-$version.exe"
else
  echo "KWG40.exe is not built yet: no installer" >&2
fi
echo "dist/:"
(cd dist && find . \( -type f -o -type l \) | sort | sed 's|^\./|  |')
