#!/bin/sh
# Runs a 32-bit Windows program that opens windows. make test gives the whole
# run one virtual display; a lone run makes its own, and starts the prefix's
# server afresh on each side so its desktop follows the display.
here=$(cd "$(dirname "$0")" && pwd)
if [ -n "$DISPLAY" ]; then
  exec "$here/win32-runner.sh" run "$@"
fi
"$here/win32-runner.sh" stop
status=0
xvfb-run -a "$here/win32-runner.sh" run "$@" || status=$?
"$here/win32-runner.sh" stop
exit $status
