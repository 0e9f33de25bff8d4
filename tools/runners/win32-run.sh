#!/bin/sh
# Runs a 32-bit Windows program in the 32-bit runner (see win32-runner.sh).
exec "$(dirname "$0")/win32-runner.sh" run "$@"
