#!/usr/bin/env bash
# Sets up, builds and starts the voice editor kaldo2 with the arguments given. Unless they
# are set already, the card is the simulated one, MARBELON describes it as it sits, and
# SOUND points at the voice drivers just built.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VT_BUILD_DIR:-$root/build}

"$root/scripts/setup.sh" >&2
"$root/scripts/build.sh" >&2
export PC_CARD=${PC_CARD:-A220 I5 D1 T3}
export MARBELON=${MARBELON:-$PC_CARD}
export SOUND=${SOUND:-$build}
exec "$build/bin/kaldo2" "$@"
