#!/usr/bin/env bash
# Copies the bindings as integrators get them (no tests) into DEST/bindings.
# Usage: bindings/ship.sh DEST
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dest=$1/bindings
mkdir -p "$dest/csharp" "$dest/pascal"
# The Python package with its build backend and the product's version stamped:
# pip installs the folder with no index.
python3 "$here/python/backend/zxd25_backend.py" stage "$dest/python"
cp "$here/csharp/Zxd25.cs" "$dest/csharp/"
# The C# layer's version constant, stamped like the Python package's.
version=$(python3 "$here/python/backend/zxd25_backend.py" version)
sed "s/@ZX_VERSION@/$version/" "$here/csharp/Zxd25.Version.cs.in" >"$dest/csharp/Zxd25.Version.cs"
cp "$here/pascal/zxd25.pas" "$dest/pascal/"
