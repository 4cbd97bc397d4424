#!/usr/bin/env bash
# Makes the README's pictures again: in a temporary folder holding DEMO.VOC (made by
# TESSAKIN: markers, silences and a repeat loop) and WAVE.VOC (a tone recorded by MURL),
# runs kaldo2 of build/ headless once for each input script in doc/shots/, and copies the
# pictures their `shot` lines take to doc/.
set -euo pipefail
doc=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${VT_BUILD_DIR:-$doc/../build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/bin/TESSAKIN" /TDEMO /M1 /S10 /R2 /S5 /M2 /RE /S3 >/dev/null
# WAVE.VOC: a second of a rising tone, recorded by MURL from a file made by sox.
sox -n -r 8000 -b 8 -c 1 tone.wav synth 1 sine 200-900 fade 0 1 0.3 vol 0.8
PC_AUDIO_IN=tone.wav PC_AUDIO_OUT=NONE MARBELON=${MARBELON:-A220 I5 D1 T3} SOUND=$build \
    "$build/bin/MURL" WAVE /T:1 /Q </dev/null >/dev/null
for script in "$doc"/shots/*.txt; do
    PC_DISPLAY=headless PC_SCRIPT=$script PC_AUDIO_OUT=NONE PC_AUDIO_IN=NONE \
        MARBELON=${MARBELON:-A220 I5 D1 T3} SOUND=$build "$build/bin/kaldo2" </dev/null >/dev/null
    echo "$(basename "$script"): done"
done
cp ./*.png "$doc/"
