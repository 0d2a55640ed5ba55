#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
jobs=$(nproc 2>/dev/null || echo 2)
# The fuzz targets build with clang while the tests run: most tests spend their time waiting on
# timers, children and sockets, so the cores are free. A failed build is reported by the fuzz run.
./scripts/fuzz.sh --build >/dev/null 2>&1 &
fuzz_build=$!
status=0
# Three tests a core: they mostly wait, and each runs in its own process.
(cd build && ctest --output-on-failure -j "$((jobs * 3))" "$@") || status=$?
wait "$fuzz_build" || true
./scripts/fuzz.sh || status=1
exit "$status"
