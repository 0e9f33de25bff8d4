#!/bin/sh
# Controls the Wine server of the build's private prefix (-k ends it, -w waits
# for it). wineserver is a native program: it cannot go through wine-run.sh.
here=$(cd "$(dirname "$0")/../.." && pwd)
: "${WINEPREFIX:=$here/build/wineprefix}"
export WINEPREFIX
exec wineserver "$@"
