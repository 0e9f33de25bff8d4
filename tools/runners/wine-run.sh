#!/bin/sh
# Runs a Windows program under Wine in the build's private prefix, quietly.
here=$(cd "$(dirname "$0")/../.." && pwd)
: "${WINEPREFIX:=$here/build/wineprefix}"
export WINEPREFIX
export WINEDEBUG=-all
# No debugger for a crash: the program ends at once with its exception code
# and Wine's one line naming the fault, instead of a hang or a dump.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=};winedbg.exe="
case "$1" in
  wineserver) echo "wine-run.sh: wineserver is not a Windows program; use tools/runners/wine-server.sh" >&2; exit 2 ;;
esac
exec wine "$@"
