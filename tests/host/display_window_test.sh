#!/bin/bash
# The demo program in a real window on a virtual X server, typed at and clicked by xdotool.
# Nothing is left to timing: the test waits, up to a deadline, for the demo to say it is
# ready, for its window to be mapped and focused, and after each event for the line that
# answers it. Exit status 77 (skipped) when the X tools are not installed.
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

# Other tests may start virtual X servers at the same moment; starting the search for a free
# display number at one of our own keeps two of them from picking the same.
xvfb-run -a -n $((700 + $$ % 300)) -s "-screen 0 1280x1024x24" bash -c '
    set -u
    out=$2/out.txt
    PC_DISPLAY=window timeout 40 "$1" > "$out" 2>&1 &
    demo=$!
    # Polls every 10 ms for up to 20 s until the command succeeds; fails early when the demo
    # has ended.
    poll() {
        local deadline=$((SECONDS + 20))
        until "$@"; do
            kill -0 $demo 2> /dev/null || { echo "the demo ended early"; return 1; }
            [ $SECONDS -lt $deadline ] || { echo "gave up waiting for: $*"; return 1; }
            sleep 0.01
        done
    }
    answered() { grep -qx "$1" "$out"; }
    focused() { [ "$(xdotool getwindowfocus 2> /dev/null)" = "$window" ]; }
    fail() { kill $demo 2> /dev/null; wait $demo; exit 1; }

    poll answered ready || fail
    window=$(timeout 20 xdotool search --sync --onlyvisible --name "display demo" | head -1)
    [ -n "$window" ] || { echo "no window"; fail; }
    xdotool windowfocus "$window"
    poll focused || fail
    # The window is 960 x 720: its middle is the screen pixel 320, 175.
    xdotool mousemove --window "$window" 480 360 click 1
    poll answered "press 320 175" || fail
    for key in "ctrl+Right 7400h" "a 1E61h" "F1 3B00h" "Escape 011Bh"; do
        xdotool key "${key% *}"
        poll answered "key ${key#* }" || fail
    done
    wait $demo' _ "$demo" "$work"
status=$?
cat "$work/out.txt"
[ $status -eq 0 ] || { echo "the demo ended with status $status"; exit 1; }
grep -qx "last key 011Bh" "$work/out.txt" || { echo "missing: last key 011Bh"; exit 1; }
echo "window input arrived as expected"
