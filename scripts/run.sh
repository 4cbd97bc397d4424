#!/usr/bin/env bash
# Sets up, builds and runs the main program with the arguments given.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VT_BUILD_DIR:-$root/build}

"$root/scripts/setup.sh" >&2
"$root/scripts/build.sh" >&2
exec "$build/bin/TESSAKIN" "$@"
