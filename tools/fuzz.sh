#!/usr/bin/env bash
# Builds every fuzz target (tools/CMakeLists.txt) with clang, libFuzzer and the
# sanitizers, and runs each for FUZZ_RUNS executions (10 million by default).
# A target that fails to build or finds a fault does not stop the others.
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${FUZZ_RUNS:-10000000}
out=build/fuzz
# name:largest input
targets=(
  reply_unpack_fuzz:1024
  lc_reader_fuzz:16384
)

if [ ! -f "$out/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZX_FUZZ=ON >/dev/null ||
    { echo "fuzz build: configure failed"; exit 1; }
fi
status=0
for entry in "${targets[@]}"; do
  name=${entry%%:*}
  maxlen=${entry#*:}
  echo "== $name"
  if ! cmake --build "$out" --target "$name" >"$out/$name.build.log" 2>&1; then
    echo "   BUILD FAILED: see $out/$name.build.log"
    tail -n 20 "$out/$name.build.log"
    status=1
    continue
  fi
  mkdir -p "$out/$name.corpus"
  if ! "$out/bin/$name" -runs="$runs" -max_len="$maxlen" -print_final_stats=1 -artifact_prefix="$out/$name-" \
      "$out/$name.corpus" >"$out/$name.log" 2>&1; then
    echo "   FAILED: see $out/$name.log"
    tail -n 30 "$out/$name.log"
    status=1
  else
    grep -E 'stat::(number_of_executed_units|average_exec_per_sec)' "$out/$name.log" | sed 's/^/   /'
  fi
done
exit $status
