#!/usr/bin/env bash
# Builds the benchmarks in a Release tree of their own (build-bench/, or VT_BENCH_BUILD_DIR)
# and runs every bench_* program of bench/CMakeLists.txt; each prints its own report and its
# ratio lines. Then one table: per goal the median, the min-max spread and whether the goal
# was met. Arguments go to every benchmark (e.g. --benchmark_filter=...); VT_BENCH_ROUNDS sets
# the rounds of the whole-process comparisons (7 by default), VT_JOBS the build's jobs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VT_BENCH_BUILD_DIR:-$root/build-bench}

"$root/scripts/setup.sh" >&2
# Timings of an optimised build without debug information, as a user's install is built.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
mapfile -t benches < <(sed -n 's/^add_executable(\(bench_[A-Za-z0-9_]*\).*/\1/p' \
    "$root/bench/CMakeLists.txt")
echo "building ${benches[*]} (Release) in $build" >&2
build_log=$build/bench-build.log
if ! cmake --build "$build" -j "${VT_JOBS:-$(nproc)}" --target "${benches[@]}" >"$build_log" 2>&1
then
    tail -n 30 "$build_log" >&2
    echo "the build failed; its whole log is $build_log" >&2
    exit 1
fi
export VT_BIN_DIR="$build/bin"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
failed=()
for name in "${benches[@]}"; do
    bench=$build/bin/$name
    [ -x "$bench" ] || continue  # not built: its library is missing on this machine
    echo "== $name"
    start=$SECONDS
    "$bench" "$@" | tee -a "$log" || failed+=("$name")
    echo "($name: $((SECONDS - start)) s)"
done
echo
echo "== every goal"
"$root/bench/report.sh" "$log"
if [ ${#failed[@]} -gt 0 ]; then
    echo "these benchmarks did not finish: ${failed[*]}" >&2
    exit 1
fi
