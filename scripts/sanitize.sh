#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer in
# ./build-asan and runs it there. Any sanitizer report (a bad access, a leak, undefined
# behaviour) ends the test that met it, so a clean run is a passing ctest.
# SANITIZE_JOBS sets the build's parallelism (default: the cores), SANITIZE_TEST_JOBS the
# tests' (default: half the cores). Arguments go to ctest (e.g. -R store_).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${SANITIZE_JOBS:-$(nproc 2>/dev/null || echo 2)}"
test_jobs="${SANITIZE_TEST_JOBS:-$(( ($(nproc 2>/dev/null || echo 2) + 1) / 2 ))}"
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# -O1 and line tables only: the build takes half the time of -O2 -g, and the reports still
# name files and lines.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORAVEL_BENCH=OFF \
  "${launcher[@]}" -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan -j "$jobs"
# Reports go to stderr with a stack; leaks are checked at every exit. Outside libraries'
# own leaks (fonts, the display's libraries) are listed in tests/lsan.supp.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:strict_string_checks=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
cd build-asan
ctest --output-on-failure -j "$test_jobs" "$@"
