#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/
# (or $VT_ASAN_BUILD_DIR) and runs the whole CTest suite there. Prints CTest's summary
# lines only, and the output of every failing test; fails when a test fails. The logs are
# build-asan/ctest.log and build-asan/ctest-window.log. With --build-only it only builds.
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
[ "${1:-}" = --build-only ] && exit 0

# Any report ends the process with a failure, so a test cannot pass over one.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# kaldo2 in a real X window, the programs on a real sound server, and a window asked of a
# desktop that cannot be reached: SDL loads the X, D-Bus and sound-server client libraries,
# which keep a few allocations to the end and are unloaded before the leak check, so the
# check cannot tell their blocks from ours (the stacks end in an unloaded library). These
# tests run with every check but that one.
window_tests='^(Kaldo2Window\.|RealAudio\.|BiosTest\.AWindowWithoutADesktopSaysSo$)'
cd "$build"
suite() {
    local log=$1
    shift
    local status=0
    ctest --output-on-failure -j "$jobs" --timeout 900 "$@" >"$log" 2>&1 || status=$?
    if [ $status -ne 0 ]; then
        # The failing tests with their output, and the summary.
        grep -v -E '^ *Start +[0-9]+:|Test +#[0-9]+: .* Passed' "$log"
    else
        sed -n '/tests passed/,$p' "$log"
    fi
    return $status
}
echo "sanitizers (address, undefined, leaks):"
status=0
suite ctest.log -E "$window_tests" || status=1
echo "sanitizers (address, undefined) for kaldo2 in an X window and on a sound server:"
ASAN_OPTIONS=${ASAN_OPTIONS/detect_leaks=1/detect_leaks=0} suite ctest-window.log -R "$window_tests" ||
    status=1
exit $status
