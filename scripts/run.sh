#!/usr/bin/env bash
# Sets up, builds and starts Moravel; arguments go to the program.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/build.sh" >&2
exec "$here/build/moravel" "$@"
