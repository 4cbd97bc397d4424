#!/bin/bash
# The demo program in a real window on a virtual X server, typed at and clicked by xdotool.
# Nothing is left to timing: the test waits, up to a deadline, for the server, for the demo
# to say it is ready, for its window to be mapped and focused, and after each event for the
# line that answers it. Exit status 77 (skipped) when the X tools are not installed.
set -u
demo=$1
for tool in Xvfb xdotool; do
    command -v "$tool" > /dev/null || { echo "$tool is not installed"; exit 77; }
done
# The desktop libraries under SDL (D-Bus among them) keep some allocations until exit, which
# a sanitizer build would report as leaks of the demo.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
work=$(mktemp -d)
out=$work/out.txt
server=
demo_pid=
finish() {
    [ -n "$demo_pid" ] && kill "$demo_pid" 2> /dev/null
    [ -n "$server" ] && kill "$server" 2> /dev/null
    wait
    rm -rf "$work"
}
trap finish EXIT

# Polls every 10 ms for up to 20 s until the command succeeds; gives up early when the
# process named by $watched has ended.
poll() {
    local deadline=$((SECONDS + 20))
    until "$@"; do
        kill -0 "$watched" 2> /dev/null || { echo "ended early, while waiting for: $*"; return 1; }
        [ $SECONDS -lt $deadline ] || { echo "gave up waiting for: $*"; return 1; }
        sleep 0.01
    done
}
fail() { cat "$out" 2> /dev/null; exit 1; }

# The server picks a free display itself and writes its number once it takes clients: other
# tests (and other builds' tests) start servers at the same time. Only the abstract socket:
# a socket file left by a server shutting down would make it report a number without clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -nolisten unix 3> "$work/display" > "$work/xvfb.log" 2>&1 &
server=$!
watched=$server
started() { [ -s "$work/display" ]; }
poll started || { cat "$work/xvfb.log"; fail; }
export DISPLAY=:$(cat "$work/display")

PC_DISPLAY=window timeout 40 "$demo" > "$out" 2>&1 &
demo_pid=$!
watched=$demo_pid
answered() { grep -qx "$1" "$out"; }
focused() { [ "$(xdotool getwindowfocus 2> /dev/null)" = "$window" ]; }
shown() { window=$(xdotool search --onlyvisible --name "display demo" 2> /dev/null | head -1); [ -n "$window" ]; }

poll answered ready || fail
poll shown || fail
xdotool windowfocus "$window"
poll focused || fail
# The window is 960 x 720: its middle is the screen pixel 320, 175.
xdotool mousemove --window "$window" 480 360 click 1
poll answered "press 320 175" || fail
for key in "ctrl+Right 7400h" "a 1E61h" "F1 3B00h" "Escape 011Bh"; do
    xdotool key "${key% *}"
    poll answered "key ${key#* }" || fail
done
wait $demo_pid
status=$?
demo_pid=
cat "$out"
[ $status -eq 0 ] || { echo "the demo ended with status $status"; exit 1; }
grep -qx "last key 011Bh" "$out" || { echo "missing: last key 011Bh"; exit 1; }
echo "window input arrived as expected"
