#!/usr/bin/env bash
# Builds and runs every benchmark (bench_* in build/bin); each prints its own report and its
# ratio lines. Then one table of every ratio with its goal and whether it was met.
# Arguments go to every benchmark (e.g. --benchmark_filter=...).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VT_BUILD_DIR:-$root/build}

"$root/scripts/setup.sh" >&2
"$root/scripts/build.sh" >&2
export VT_BIN_DIR="$build/bin"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
failed=()
for bench in "$build"/bin/bench_*; do
    echo "== $(basename "$bench")"
    "$bench" "$@" | tee -a "$log" || failed+=("$(basename "$bench")")
done
echo
echo "== every ratio"
"$root/bench/report.sh" "$log"
if [ ${#failed[@]} -gt 0 ]; then
    echo "these benchmarks did not finish: ${failed[*]}" >&2
    exit 1
fi
