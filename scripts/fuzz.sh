#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (and the sanitizers) and
# runs each for FUZZ_SECONDS seconds (default 60), one after the other.
#
#   fuzz.sh BUILD_DIR [TARGET...]      (targets: mp3_fuzz settings_fuzz ...)
#
# Each target starts from its kept inputs in fuzz/corpus/TARGET/ (the MP3
# target also from the test MP3s) and grows its own corpus in
# BUILD_DIR/corpus/TARGET/, which later runs go on from. A crash, a leak, a
# sanitizer report, a broken property or an input that takes over 10 s leaves
# the input in fuzz/findings/ and fails the run, after the other targets
# have had their turn. Extra libFuzzer flags can come in FUZZ_FLAGS.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: fuzz.sh BUILD_DIR [TARGET...]}
shift
seconds=${FUZZ_SECONDS:-60}
jobs=$(nproc)

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DLYRNIX_FUZZ=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs" --target fuzzers fixtures

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for source in fuzz/*_fuzz.cpp; do
    name=$(basename "$source" .cpp)
    targets+=("$name")
  done
fi

mkdir -p fuzz/findings "$build/fuzz-logs"
failed=()
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  seeds=(fuzz/corpus/$target)
  flags=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="fuzz/findings/$target-")
  if [[ $target == mp3_fuzz ]]; then
    # The test MP3s, cut to the longest input the target tries: long
    # enough for a few dozen frames and tags, short enough to run fast.
    seeds+=("$build/fuzz-seeds/mp3")
    mkdir -p "$build/fuzz-seeds/mp3"
    for mp3 in "$build"/fixtures/*.mp3; do
      head -c 4096 "$mp3" >"$build/fuzz-seeds/mp3/$(basename "$mp3")"
    done
    flags+=(-max_len=4096)
  fi
  mkdir -p "$corpus"
  log=$build/fuzz-logs/$target.log
  echo "fuzzing $target for $seconds s (log: $log)"
  # shellcheck disable=SC2086  # FUZZ_FLAGS are words on purpose
  if "$build/fuzz/$target" "${flags[@]}" ${FUZZ_FLAGS:-} "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "  $target: ${runs:-?} runs, no finding"
  else
    failed+=("$target")
    tail -n 40 "$log"
    echo "  $target: FINDING, input kept in fuzz/findings/ (log: $log)"
  fi
done

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzz: findings in ${failed[*]}" >&2
  exit 1
fi
