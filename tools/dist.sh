#!/usr/bin/env bash
# Lays out the shipped files: dist/win64, dist/win32 and dist/include, and
# beside them the SDK zip and the card typer's installer.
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
for entry in "${shipped[@]}"; do
  name=${entry%%:*}
  for width in ${entry#*:}; do
    for dir in build/$width/bin build/$width/lib; do
      if [ -f "$dir/$name" ]; then
        cp "$dir/$name" "dist/$width/"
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

# Packages beside the folders, made from the files just laid out.
version=$(sed -n 's/^#define ZX_VERSION_STR "\(.*\)"$/\1/p' build/win64/generated/zx_version.h)
packaging/make-sdk.sh "$version" dist/win64 dist/win32 build/win64/bin/ftd2xx.dll "dist/ZXD25-sdk-$version.zip"
if [ -f dist/win64/KWG40.exe ]; then
  packaging/make-installer.sh "$version" dist/win64 "dist/KWG40-setup-$version.exe"
else
  echo "KWG40.exe is not built yet: no installer" >&2
fi
echo "dist/:"
(cd dist && find . -type f | sort | sed 's|^\./|  |')
