#!/bin/bash
# The demo program in a real window on a virtual X server, typed at and clicked by xdotool.
# Exit status 77 (skipped) when the X tools are not installed.
set -u
demo=$1
for tool in xvfb-run xdotool; do
    command -v "$tool" > /dev/null || { echo "$tool is not installed"; exit 77; }
done
# The desktop libraries under SDL (D-Bus among them) keep some allocations until exit, which
# a sanitizer build would report as leaks of the demo.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    PC_DISPLAY=window timeout 30 "$1" > "$2/out.txt" 2>&1 &
    demo=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --name "display demo" | head -1)
    # The window is 960 x 720: its middle is the screen pixel 320, 175.
    xdotool mousemove --window "$window" 480 360 click 1
    xdotool key --window "$window" ctrl+Right a F1 Escape
    wait $demo' _ "$demo" "$work"
status=$?
cat "$work/out.txt"
[ $status -eq 0 ] || { echo "the demo ended with status $status"; exit 1; }
for expected in "press 320 175" "key 7400h" "key 1E61h" "key 3B00h" "key 011Bh"; do
    grep -qx "$expected" "$work/out.txt" || { echo "missing: $expected"; exit 1; }
done
echo "window input arrived as expected"
