#!/usr/bin/env bash
# Copies the bindings as integrators get them (no tests) into DEST/bindings.
# Usage: bindings/ship.sh DEST
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dest=$1/bindings
mkdir -p "$dest/python/zxd25" "$dest/csharp" "$dest/pascal"
cp "$here/python/pyproject.toml" "$here/python/README.md" "$dest/python/"
cp "$here/python/zxd25/__init__.py" "$here/python/zxd25/_native.py" "$here/python/zxd25/py.typed" "$dest/python/zxd25/"
cp "$here/csharp/Zxd25.cs" "$dest/csharp/"
cp "$here/pascal/zxd25.pas" "$dest/pascal/"
