#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/, clang's libFuzzer) in ./build-fuzz and runs each for a few
# seconds from a seed corpus that fuzz/make_seeds.cpp writes: FUZZ_SECONDS (default 5) per target, FUZZ_JOBS for the build.
# Any crash, leak or sanitizer report fails the run; libFuzzer leaves the input in
# build-fuzz/findings/. A target name as argument runs that one only; `--build` only builds.
# The targets run side by side, FUZZ_JOBS at a time.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang++-16 >/dev/null || ./scripts/setup.sh
seconds="${FUZZ_SECONDS:-5}"
jobs="${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}"
cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
mkdir -p build-fuzz/findings
if ! cmake --build build-fuzz -j "$jobs" >build-fuzz/findings/build.log 2>&1; then
  grep -m10 -E 'error|undefined' build-fuzz/findings/build.log || tail -20 build-fuzz/findings/build.log
  echo "fuzz: 0 passed, 1 failed"
  exit 1
fi
[ "${1:-}" = "--build" ] && exit 0
# The targets' homes and stores go into a folder of this run, removed at its end.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"
build-fuzz/make_seeds build-fuzz/corpus >/dev/null 2>build-fuzz/findings/make_seeds.log
run_one() {
  local exe="$1" name corpus log runs
  name="$(basename "$exe")"
  name="${name#fuzz_}"
  corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  log="build-fuzz/findings/$name.log"
  if ASAN_OPTIONS=detect_leaks=1 "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$name-" "$corpus" >"$log" 2>&1; then
    runs="$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')"
    echo "fuzz $name: ${seconds}s, $runs inputs, nothing found"
  else
    echo "fuzz $name: FAILED, see $log"
    grep -m5 -E 'ERROR|SUMMARY|runtime error' "$log" || tail -5 "$log"
    return 1
  fi
}
targets=()
for exe in build-fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  name="$(basename "$exe")"
  name="${name#fuzz_}"
  if [ $# -gt 0 ] && [ "$1" != "$name" ]; then continue; fi
  targets+=("$exe")
done
passed=0
failed=0
pids=()
results="$scratch/results"
mkdir -p "$results"
i=0
for exe in "${targets[@]}"; do
  ( run_one "$exe" >"$results/$i.out" 2>&1; echo $? >"$results/$i.rc" ) &
  pids+=($!)
  i=$((i + 1))
  if [ "${#pids[@]}" -ge "$jobs" ]; then
    wait "${pids[0]}"
    pids=("${pids[@]:1}")
  fi
done
wait
for ((k = 0; k < i; k++)); do
  cat "$results/$k.out"
  if [ "$(cat "$results/$k.rc")" = "0" ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
