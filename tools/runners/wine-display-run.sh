#!/bin/sh
# Runs a Windows program that opens windows under Wine. make test provides one
# virtual display for the whole run (Wine binds its desktop to the first display
# it meets, so every program in the prefix must share it); a lone run makes its own.
here=$(cd "$(dirname "$0")" && pwd)
if [ -n "$DISPLAY" ]; then
  exec "$here/wine-run.sh" "$@"
fi
# A server still alive from a console program bound its desktop to no display:
# end it, so this run's windows get the new one.
"$here/wine-server.sh" -k >/dev/null 2>&1 || true
"$here/wine-server.sh" -w >/dev/null 2>&1 || true
status=0
xvfb-run -a "$here/wine-run.sh" "$@" || status=$?
"$here/wine-server.sh" -k >/dev/null 2>&1 || true
exit $status
