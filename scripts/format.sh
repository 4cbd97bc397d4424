#!/usr/bin/env bash
# The tracked C++ files in the style of .clang-format. With --check, lists the files whose
# text differs from their formatted text and exits 1 when there is one, changing nothing;
# without it, formats them in place.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
check=false
case "${1:-}" in
    --check) check=true ;;
    "") ;;
    *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
# The version is pinned (scripts/packages.txt): another one formats some lines differently.
format=$(command -v clang-format-14 || command -v clang-format) ||
    { echo "format: clang-format is not installed (scripts/setup.sh installs it)" >&2; exit 2; }

mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.c')
if ! $check; then
    printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$(nproc)" "$format" -i --style=file
    exit 0
fi

differing=$(printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$(nproc)" bash -c \
    'for file; do "$0" --style=file "$file" | cmp -s - "$file" || echo "$file"; done' "$format" |
    sort)
differ=0
if [ -n "$differing" ]; then
    echo "$differing"
    echo "format: the files above differ from .clang-format's style; scripts/format.sh formats them" >&2
    differ=1
fi
exit $differ
