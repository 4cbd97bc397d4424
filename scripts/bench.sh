#!/usr/bin/env bash
# Builds and runs every benchmark; each prints its ratios against the reference it names.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VT_BUILD_DIR:-$root/build}

"$root/scripts/setup.sh" >&2
"$root/scripts/build.sh" >&2
export VT_BIN_DIR="$build/bin"
for bench in "$build"/bin/bench_*; do
    echo "== $(basename "$bench")"
    "$bench" "$@"
done
