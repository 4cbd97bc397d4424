#!/usr/bin/env bash
# The whole test suite: set-up, the build, the fuzz targets, the suite under the address
# and undefined-behaviour sanitizers, then every test of the normal build. The last lines
# are CTest's summary of the normal build.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VT_BUILD_DIR:-$root/build}

"$root/scripts/setup.sh"
"$root/scripts/build.sh"
# The fuzz targets run for 30 s each, side by side, in their own clang build: a line each.
"$root/scripts/fuzz.sh" 30
# The same suite built with the sanitizers in build-asan/: its summary lines.
"$root/scripts/sanitize.sh"
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
