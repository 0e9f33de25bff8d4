#!/usr/bin/env bash
# Shows the product at work against the simulated readers, without hardware.
set -euo pipefail
cd "$(dirname "$0")/.."
scenario=sim/scenarios/two-readers.scn
echo "== The simulated bus ($scenario), seen natively"
build/native/bin/zxsim-demo "$scenario"
