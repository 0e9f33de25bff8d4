#!/usr/bin/env bash
# Builds every fuzz target under tools/fuzz with libFuzzer and AddressSanitizer
# and runs each for a bounded time (FUZZ_SECONDS, default 60).
# A target names what it needs in its header:
#   // fuzz-sources: reader/FrameCodec.cpp ...
#   // fuzz-includes: reader ...
#   // fuzz-max-len: 16384              (optional, default 1024)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
out=build/fuzz
mkdir -p "$out"
status=0
for src in tools/fuzz/*_fuzz.cpp; do
  name=$(basename "$src" .cpp)
  sources=$(sed -n 's|^// fuzz-sources: ||p' "$src")
  includes=$(sed -n 's|^// fuzz-includes: ||p' "$src")
  maxlen=$(sed -n 's|^// fuzz-max-len: ||p' "$src")
  flags=()
  for d in $includes; do flags+=("-I$d"); done
  echo "== $name"
  clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    "${flags[@]}" "$src" $sources -o "$out/$name"
  mkdir -p "$out/$name.corpus"
  if ! "$out/$name" -max_total_time="$seconds" -max_len="${maxlen:-1024}" -print_final_stats=1 \
      "$out/$name.corpus" 2>"$out/$name.log"; then
    echo "   FAILED: see $out/$name.log"
    tail -n 30 "$out/$name.log"
    status=1
  else
    grep -E 'stat::number_of_executed_units' "$out/$name.log" | sed 's/^/   /' || true
  fi
done
exit $status
