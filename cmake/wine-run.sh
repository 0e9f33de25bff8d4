#!/bin/sh
# Runs a Windows program under Wine in the build's private prefix, quietly.
here=$(cd "$(dirname "$0")/.." && pwd)
: "${WINEPREFIX:=$here/build/wineprefix}"
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
case "$1" in
  wineserver) echo "wine-run.sh: wineserver is not a Windows program; use cmake/wine-server.sh" >&2; exit 2 ;;
esac
exec wine "$@"
