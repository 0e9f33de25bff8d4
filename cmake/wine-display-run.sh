#!/bin/sh
# Runs a Windows program that opens windows under Wine. make test provides one
# virtual display for the whole run (Wine binds its desktop to the first display
# it meets, so every program in the prefix must share it); a lone run makes its own.
here=$(cd "$(dirname "$0")" && pwd)
if [ -n "$DISPLAY" ]; then
  exec "$here/wine-run.sh" "$@"
fi
exec xvfb-run -a "$here/wine-run.sh" "$@"
