#!/usr/bin/env bash
# Builds every fuzz target (tools/CMakeLists.txt) with clang, libFuzzer and the
# sanitizers, and runs each for FUZZ_RUNS executions (10 million by default),
# one after another, from its seeds (tools/fuzz/corpus/<target>/) and the
# corpus it grew before (build/fuzz/<target>.corpus). Per target it prints the
# executions and their rate, libFuzzer's final coverage (cov: edges, ft:
# features) and the line coverage of the code under test: the corpus replayed
# in a build with clang's source coverage (FUZZ_LINE_COVERAGE=0 skips it).
# FUZZ_TARGETS="a b" runs only those. A target that fails to build or finds a
# fault does not stop the others.
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${FUZZ_RUNS:-10000000}
out=build/fuzz
cov=build/fuzz-cov
# The targets allocate little and briefly: a small quarantine still catches a
# use after free, and spares every run the page faults (and a shared machine
# half a gigabyte per target) of the default 256 MB one.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16}
# name, largest input, the sources whose line coverage is reported
targets=(
  "reply_unpack_fuzz 1024 reader/FrameCodec.cpp"
  "lc_reader_fuzz 16384 typer/LcUnitXE.cpp typer/PeResources.cpp"
  "export_reply_fuzz 4096 reader/ListExports.cpp reader/ServiceExports.cpp reader/CardAExports.cpp
    reader/IdExports.cpp reader/MifareExports.cpp"
  "reader_list_fuzz 4096 reader/ReaderList.cpp"
  "sernum_fuzz 64 reader/SerNumUSB.cpp"
  "settings_ini_fuzz 512 typer/SettingsIni.cpp typer/Settings.cpp"
  "eeprom_record_fuzz 512 corrector/DoProgDevice.cpp corrector/DeviceScan.cpp corrector/DeviceIds.cpp"
)

if [ ! -f "$out/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZX_FUZZ=ON >/dev/null ||
    { echo "fuzz build: configure failed"; exit 1; }
fi
line_coverage=${FUZZ_LINE_COVERAGE:-1}
if [ "$line_coverage" = 1 ] && [ ! -f "$cov/build.ninja" ]; then
  flags="-fprofile-instr-generate -fcoverage-mapping"
  CC=clang CXX=clang++ cmake -S . -B "$cov" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate >/dev/null ||
    { echo "coverage build: configure failed; no line coverage"; line_coverage=0; }
fi

# Replays the target's corpus through its entry point in the coverage build
# and prints the share of lines of the given sources that ran.
report_lines() {
  local name=$1
  shift
  local replay=$cov/bin/${name}_replay
  if ! cmake --build "$cov" --target "${name}_replay" >"$cov/$name.build.log" 2>&1; then
    echo "   lines: coverage build failed, see $cov/$name.build.log"
    return
  fi
  rm -f "$cov/$name.profraw"
  if ! LLVM_PROFILE_FILE="$cov/$name.profraw" "$replay" "$out/$name.corpus" "tools/fuzz/corpus/$name" \
      >"$cov/$name.replay.log" 2>&1; then
    echo "   lines: the corpus replay failed, see $cov/$name.replay.log"
    return
  fi
  llvm-profdata merge -sparse -o "$cov/$name.profdata" "$cov/$name.profraw" &&
    llvm-cov export -summary-only "$replay" -instr-profile="$cov/$name.profdata" >"$cov/$name.lines.json" ||
    { echo "   lines: llvm-cov failed"; return; }
  # The files as the coverage mapping names them, from the build folder.
  python3 - "$cov/$name.lines.json" "$@" <<'PY'
import json, os, sys
want = set(sys.argv[2:])
total = covered = 0
for f in json.load(open(sys.argv[1]))["data"][0]["files"]:
    # Sources are compiled with their paths mapped to ".", which llvm-cov
    # puts after the build folder: match on the path's tail.
    name = os.path.normpath(f["filename"])
    if any(name == w or name.endswith("/" + w) for w in want):
        total += f["summary"]["lines"]["count"]
        covered += f["summary"]["lines"]["covered"]
files = " ".join(sys.argv[2:])
print(f"   lines: {100 * covered / total:.1f}% ({covered} of {total}) of {files}" if total else f"   lines: {files} not built")
PY
}

status=0
for entry in "${targets[@]}"; do
  # shellcheck disable=SC2206 # the fields are words
  fields=($entry)
  name=${fields[0]}
  maxlen=${fields[1]}
  sources=("${fields[@]:2}")
  if [ -n "${FUZZ_TARGETS:-}" ] && ! grep -qw -- "$name" <<<"$FUZZ_TARGETS"; then continue; fi
  echo "== $name"
  if ! cmake --build "$out" --target "$name" >"$out/$name.build.log" 2>&1; then
    echo "   BUILD FAILED: see $out/$name.build.log"
    tail -n 20 "$out/$name.build.log"
    status=1
    continue
  fi
  mkdir -p "$out/$name.corpus"
  # New inputs go to the first folder only: the seeds stay as they are.
  if ! "$out/bin/$name" -runs="$runs" -max_len="$maxlen" -print_final_stats=1 -artifact_prefix="$out/$name-" \
      "$out/$name.corpus" "tools/fuzz/corpus/$name" >"$out/$name.log" 2>&1; then
    echo "   FAILED: see $out/$name.log"
    tail -n 30 "$out/$name.log"
    status=1
    continue
  fi
  awk '/stat::number_of_executed_units/ { n = $2 } /stat::average_exec_per_sec/ { r = $2 }
       /(DONE|pulse|NEW|REDUCE) +cov: / { for (i = 1; i <= NF; i++) { if ($i == "cov:") c = $(i + 1); if ($i == "ft:") f = $(i + 1); if ($i == "corp:") k = $(i + 1) } }
       END { printf "   executions: %s at %s/s\n   libFuzzer: cov: %s ft: %s corpus: %s\n", n, r, c, f, k }' "$out/$name.log"
  [ "$line_coverage" = 1 ] && report_lines "$name" "${sources[@]}"
done
exit $status
