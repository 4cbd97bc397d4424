#!/usr/bin/env bash
# The whole test suite: set-up, the build, the fuzz targets, the suite under the address
# and undefined-behaviour sanitizers, every test of the normal build, the same build and
# suite with clang, and the formatting check. Each stage says when it starts and, with its
# time, how it ended; a failing stage names the log to read.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VT_BUILD_DIR:-$root/build}
asan=${VT_ASAN_BUILD_DIR:-$root/build-asan}
fuzz=${VT_FUZZ_BUILD_DIR:-$root/build-fuzz}
clang=${VT_CLANG_BUILD_DIR:-$root/build-clang}
mkdir -p "$build"
started=$SECONDS

# stage NAME LOG COMMAND...: runs the command with its output in LOG (or on the terminal
# when LOG is -), and prints one line when it ends.
stage() {
    local name=$1 log=$2
    shift 2
    local begin=$SECONDS status=0
    echo "== $name ..."
    if [ "$log" = - ]; then
        "$@" || status=$?
    else
        "$@" >"$log" 2>&1 || status=$?
    fi
    local took=$((SECONDS - begin))
    if [ $status -eq 0 ]; then
        printf '== %s: done in %dm%02ds\n' "$name" $((took / 60)) $((took % 60))
    else
        printf '== %s: FAILED after %dm%02ds (status %d)' "$name" $((took / 60)) $((took % 60)) $status
        [ "$log" = - ] && echo || printf '; read %s\n' "$log"
        exit $status
    fi
}

stage "set-up" "$build/setup.log" "$root/scripts/setup.sh"
stage "build" "$build/build.log" "$root/scripts/build.sh"
# The fuzz targets run for 30 s each, side by side, in their own clang build: a line each,
# naming its log when one finds a crash.
stage "fuzz (30 s a target, $fuzz)" - "$root/scripts/fuzz.sh" 30
# The sanitizer build takes the longest; its suite prints its summary lines.
stage "sanitizer build (log: $asan/build.log)" - "$root/scripts/sanitize.sh" --build-only
stage "sanitizer suite (logs: $asan/ctest.log, $asan/ctest-window.log)" - "$root/scripts/sanitize.sh"
cd "$build"
stage "suite (log: $build/Testing/Temporary/LastTest.log)" - \
    ctest --output-on-failure -j "$(nproc)" --timeout 600
# The other compiler, with the same warnings as errors: the code must build and pass with
# both.
mkdir -p "$clang"
stage "clang build" "$clang/build.log" env VT_BUILD_DIR="$clang" CC=clang CXX=clang++ \
    "$root/scripts/build.sh"
cd "$clang"
stage "clang suite (log: $clang/Testing/Temporary/LastTest.log)" - \
    ctest --output-on-failure -j "$(nproc)" --timeout 600
stage "format check" - "$root/scripts/format.sh" --check
total=$((SECONDS - started))
printf '== all stages passed in %dm%02ds\n' $((total / 60)) $((total % 60))
