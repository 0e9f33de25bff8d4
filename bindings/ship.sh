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
cp "$here/pascal/zxd25.pas" "$dest/pascal/"
