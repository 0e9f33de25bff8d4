#!/bin/sh
# Runs a Windows test program under Wine once for each X keyboard layout given,
# telling it the layout in ZX_XKB_LAYOUT.
# Usage: wine-xkb-run.sh PREFIX LAYOUT[,LAYOUT...] PROGRAM [ARGS...]
#
# It brings its own virtual display, so the layouts never reach the display the
# other window tests share, and so its own Wine prefix PREFIX (made on first use):
# Wine ties a prefix's desktop to the first display it meets. The display runs
# with -noreset, because an X server drops a setxkbmap keymap as soon as its last
# client leaves, which would be before Wine connects.
set -u
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 3 ] || { echo "usage: $0 PREFIX LAYOUT[,LAYOUT...] PROGRAM [ARGS...]" >&2; exit 2; }
case $1 in
  /*) WINEPREFIX=$1 ;;
  *) WINEPREFIX=$(pwd)/$1 ;;  # Wine takes only absolute prefixes
esac
layouts=$2
shift 2
export WINEPREFIX
export WINEDEBUG=-all

displayfile=$(mktemp)
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1024x768x24 3>"$displayfile" </dev/null >/dev/null 2>&1 &
xvfb=$!
stop() {
  "$here/wine-server.sh" -k >/dev/null 2>&1
  "$here/wine-server.sh" -w >/dev/null 2>&1
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -f "$displayfile"
}
trap stop EXIT
trap 'exit 1' INT TERM

# Xvfb writes its display number once it takes connections.
for _ in $(seq 300); do
  [ -s "$displayfile" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
[ -s "$displayfile" ] || { echo "wine-xkb-run.sh: the virtual display did not start" >&2; exit 1; }
DISPLAY=":$(head -n 1 "$displayfile")"
export DISPLAY

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  echo "Preparing the Wine prefix $WINEPREFIX (first run only)"
  "$here/wine-run.sh" wineboot -i >/dev/null 2>&1
fi

status=0
for layout in $(echo "$layouts" | tr ',' ' '); do
  echo "== X keyboard layout: $layout"
  if ! setxkbmap -layout "$layout"; then
    echo "wine-xkb-run.sh: setxkbmap could not set the layout $layout" >&2
    status=1
    continue
  fi
  ZX_XKB_LAYOUT=$layout "$here/wine-run.sh" "$@" || status=1
done
exit $status
