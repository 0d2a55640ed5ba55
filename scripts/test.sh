#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
jobs=$(nproc 2>/dev/null || echo 2)
status=0
# Three tests a core: they mostly wait, and each runs in its own process. The hostile-peer tests
# time how soon a flooded server answers; a test that failed runs once more before it counts.
(cd build && ctest --output-on-failure -j "$((jobs * 3))" --repeat until-pass:2 "$@") || status=$?
./scripts/fuzz.sh || status=1
exit "$status"
