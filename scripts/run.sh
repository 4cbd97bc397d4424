#!/usr/bin/env bash
# Sets up, builds and starts the voice editor kaldo2 with the arguments given. Unless they
# are set already, the card is the simulated one, MARBELON describes it as it sits, and
# SOUND points at the voice drivers just built. The build's output goes to a log; the
# terminal shows one line of progress, and the log's name when the build fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VT_BUILD_DIR:-$root/build}

# Without a desktop the editor would run in no window at all and wait for keys nobody sees.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${PC_DISPLAY:-}" != headless ]; then
    cat >&2 <<'TEXT'
run.sh: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so the editor's
window cannot be shown. To go on, either
  - run this from a desktop session (or with ssh -X), or
  - start a virtual X server around it:  xvfb-run -a scripts/run.sh
  - or run without a screen, driven by an input script:
        PC_DISPLAY=headless PC_SCRIPT=keys.txt scripts/run.sh
TEXT
    exit 2
fi

log=$build/run.log
mkdir -p "$build"
# Only what the editor's run needs: the four programs and the two voice drivers, named by
# the files the build makes. The tests and benchmarks are left to scripts/test.sh.
wanted=(bin/kaldo2 bin/MURL bin/TESSAKIN bin/qvtool DRV/QV-VOICE.DRV DRV/QVVDSK.DRV)
build_programs() {
    "$root/scripts/setup.sh"
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    fi
    cmake --build "$build" -j "$(nproc)" --target "${wanted[@]}"
}
line="run.sh: setting up and building the programs (log: $log)"
build_programs >"$log" 2>&1 &
builder=$!
# On a terminal the line counts the build's steps as they pass, cut to the terminal's width
# so that it stays one line; elsewhere it is printed once.
if [ -t 2 ]; then
    width=$(($(tput cols 2>/dev/null || echo 80) - 1))
    while kill -0 $builder 2>/dev/null; do
        step=$(grep -o '^\[[0-9]*/[0-9]*\]' "$log" | tail -n 1 || true)
        shown="run.sh: building the programs ${step:-[set-up]} (log: $log)"
        printf '\r%s\e[K' "${shown:0:$width}" >&2
        sleep 0.5
    done
    printf '\r%s\e[K' "$line" >&2
else
    printf '%s' "$line" >&2
fi
if ! wait $builder; then
    printf ': failed.\nrun.sh: the build failed; read %s. Its last lines:\n' "$log" >&2
    tail -n 20 "$log" >&2
    exit 1
fi
printf ': done.\n' >&2
export PC_CARD=${PC_CARD:-A220 I5 D1 T3}
export MARBELON=${MARBELON:-$PC_CARD}
export SOUND=${SOUND:-$build}
exec "$build/bin/kaldo2" "$@"
