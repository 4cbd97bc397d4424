#!/usr/bin/env bash
# Builds the libFuzzer targets in their own clang build (build-fuzz/, address and undefined
# behaviour sanitizers, coverage in every library) and runs each of them for N seconds
# (argument, default 60), all at once. Prints one line per target and fails if any target
# finds a crash. Corpora stay in build-fuzz/corpus/<target>, so later runs start from what
# earlier ones found; logs and crash inputs are in build-fuzz/fuzz-out/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VT_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}

if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVT_FUZZ=ON -DVT_SANITIZE=ON -DVT_BENCH=OFF \
        -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
        >"$build.configure.log" 2>&1 || { cat "$build.configure.log" >&2; exit 1; }
    rm -f "$build.configure.log"
fi
cmake --build "$build" --target fuzz_targets -j "$(nproc)" >"$build/fuzz-build.log" 2>&1 ||
    { tail -n 40 "$build/fuzz-build.log" >&2; exit 1; }

out=$build/fuzz-out
mkdir -p "$out"
targets=()
for program in "$build"/fuzz/*; do
    [ -x "$program" ] && [ -f "$program" ] && targets+=("$program")
done
if [ ${#targets[@]} -eq 0 ]; then
    echo "fuzz: no targets found in $build/fuzz" >&2
    exit 1
fi

pids=()
for program in "${targets[@]}"; do
    name=$(basename "$program")
    mkdir -p "$build/corpus/$name"
    # A target with a seed writer also starts from the seeds it writes, made afresh.
    seeds=()
    if [ -x "$build/fuzz-seeds/${name}_seeds" ]; then
        rm -rf "$build/seeds/$name"
        "$build/fuzz-seeds/${name}_seeds" "$build/seeds/$name"
        seeds=("$build/seeds/$name")
    fi
    "$program" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$out/$name-" "$build/corpus/$name" "${seeds[@]}" >"$out/$name.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    name=$(basename "${targets[$i]}")
    if wait "${pids[$i]}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$name.log" | tail -n 1)
        echo "$name: clean, ${runs:-?} runs in ${seconds}s"
    else
        failed=1
        echo "$name: FAILED, see $out/$name.log and $out/$name-*"
    fi
done
exit $failed
