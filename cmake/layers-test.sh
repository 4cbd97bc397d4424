#!/usr/bin/env bash
# Configures copies of the source tree, each with one use that runs against the order of
# cmake/layers.cmake, and expects the configure to stop with a message naming both ends:
# an include upwards, a program linking another program's folder, a system library linking
# the platform, a library in a folder the order does not place. The unchanged copy must
# configure.
set -euo pipefail
source=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "layers test: $*" >&2; exit 1; }

tree=$tmp/src
mkdir "$tree"
tar -C "$source" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$tree" -xf -

# configure NAME: configures the tree into its own build folder; the output in NAME.log.
configure() {
    cmake -S "$tree" -B "$tmp/build-$1" -G Ninja -DVT_BENCH=OFF >"$tmp/$1.log" 2>&1
}
# refused NAME PATTERN...: the configure failed and its output matches every pattern.
refused() {
    local name=$1
    shift
    if configure "$name"; then fail "$name: the configure went through"; fi
    # CMake wraps its messages; the patterns are matched on the joined text.
    local text
    text=$(tr '\n' ' ' <"$tmp/$name.log" | tr -s ' ')
    for pattern in "$@"; do
        grep -q -- "$pattern" <<<"$text" || { cat "$tmp/$name.log"; fail "$name: no \"$pattern\""; }
    done
}

configure clean || { cat "$tmp/clean.log"; fail "the unchanged tree does not configure"; }

keep=$tmp/kept
cp "$tree/editor/core/main_screen.cpp" "$keep"
sed -i '1a #include "editor/files/block_list.h"' "$tree/editor/core/main_screen.cpp"
refused upward_include "editor/core/main_screen.cpp (editor/core) includes" \
    "editor/files/block_list.h (editor/files), which is above it"
cp "$keep" "$tree/editor/core/main_screen.cpp"

cp "$tree/recorder/CMakeLists.txt" "$keep"
echo 'target_link_libraries(MURL PRIVATE joiner)' >>"$tree/recorder/CMakeLists.txt"
refused program_links_program "MURL (recorder) links joiner (joiner), of a folder of its own layer"
cp "$keep" "$tree/recorder/CMakeLists.txt"

cp "$tree/ui/CMakeLists.txt" "$keep"
echo 'target_link_libraries(ui PRIVATE host::display)' >>"$tree/ui/CMakeLists.txt"
refused system_links_platform "ui (ui) links host_display (host/display) of the platform"
cp "$keep" "$tree/ui/CMakeLists.txt"

cp "$tree/CMakeLists.txt" "$keep"
mkdir "$tree/gadgets"
echo 'add_library(gadgets INTERFACE)' >"$tree/gadgets/CMakeLists.txt"
sed -i 's/^vt_check_layers()/add_subdirectory(gadgets)\nvt_check_layers()/' "$tree/CMakeLists.txt"
refused unplaced_folder "gadgets (gadgets) is in no folder of the order"
cp "$keep" "$tree/CMakeLists.txt"

echo "every use against the order was refused"
