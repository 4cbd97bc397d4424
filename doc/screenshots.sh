#!/usr/bin/env bash
# Makes the README's pictures again: runs kaldo2 of build/ headless once for each input
# script in doc/shots/, in doc/, so that each script's `shot` lands beside this file.
set -euo pipefail
doc=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${VT_BUILD_DIR:-$doc/../build}
cd "$doc"
for script in shots/*.txt; do
    PC_DISPLAY=headless PC_SCRIPT=$script PC_AUDIO_OUT=NONE PC_AUDIO_IN=NONE \
        MARBELON=${MARBELON:-A220 I5 D1 T3} SOUND=$build "$build/bin/kaldo2" </dev/null >/dev/null
    echo "$script: done"
done
