#!/usr/bin/env bash
# The whole test suite: set-up, build, then every test. The last lines are CTest's summary.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VT_BUILD_DIR:-$root/build}

"$root/scripts/setup.sh"
"$root/scripts/build.sh"
# The fuzz targets run for 30 s each, side by side, in their own clang build: a line each.
"$root/scripts/fuzz.sh" 30
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
