#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/
# (or $VT_ASAN_BUILD_DIR) and runs the whole CTest suite there. Prints CTest's summary
# lines only, and the full log of every failing test; fails when a test fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VT_ASAN_BUILD_DIR:-$root/build-asan}
jobs=${VT_JOBS:-$(nproc)}

mkdir -p "$build"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVT_SANITIZE=ON \
        -DVT_BENCH=OFF >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
fi
cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1 || { tail -n 40 "$build/build.log" >&2; exit 1; }

# Any report ends the process with a failure, so a test cannot pass over one.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
status=0
ctest --output-on-failure -j "$jobs" --timeout 900 >ctest.log 2>&1 || status=$?
echo "sanitizers (address, undefined):"
if [ $status -ne 0 ]; then
    # The failing tests with their output, and the summary.
    grep -v -E '^ *Start +[0-9]+:|Test +#[0-9]+: .* Passed' ctest.log
    exit $status
fi
sed -n '/tests passed/,$p' ctest.log
