#!/usr/bin/env bash
# Installs the build given into a temporary prefix, runs the installed programs without
# SOUND or MARBELON set (so the start scripts must find the drivers), checks the man pages
# and the desktop entry with its icon, then uninstalls: every file goes, and so do the
# folders the install created, while a folder that was there before stays with its files.
set -euo pipefail
build=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
fail() { echo "install test: $*" >&2; exit 1; }
# Another program's desktop entry, in place before the install.
mkdir -p "$prefix/share/applications"
echo "[Desktop Entry]" >"$prefix/share/applications/other.desktop"

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; exit 1; }

for file in bin/kaldo2 bin/MURL bin/TESSAKIN lib/voicetools/DRV/QV-VOICE.DRV \
    lib/voicetools/DRV/QVVDSK.DRV share/man/man1/kaldo2.1 share/man/man1/MURL.1 \
    share/man/man1/TESSAKIN.1 share/applications/kaldo2.desktop \
    share/icons/hicolor/scalable/apps/kaldo2.svg; do
    [ -f "$prefix/$file" ] || fail "$file was not installed"
done
grep -qx "Exec=$prefix/bin/kaldo2" "$prefix/share/applications/kaldo2.desktop" ||
    fail "the desktop entry does not start $prefix/bin/kaldo2"
grep -qx "Icon=kaldo2" "$prefix/share/applications/kaldo2.desktop" ||
    fail "the desktop entry names no icon"
grep -q "<svg" "$prefix/share/icons/hicolor/scalable/apps/kaldo2.svg" || fail "the icon is no SVG"
if command -v groff >/dev/null; then
    for page in "$prefix"/share/man/man1/*.1; do
        warnings=$(groff -man -ww -z "$page" 2>&1)
        [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
    done
fi

work=$tmp/work
mkdir "$work"
cd "$work"
run() {
    env -u SOUND -u MARBELON -u PC_CARD -u PC_SCRIPT -u PC_DRIVES PC_DISPLAY=headless \
        PC_AUDIO_IN=NONE PC_AUDIO_OUT=NONE "$@"
}

status=0
run "$prefix/bin/TESSAKIN" >tessakin.out 2>&1 || status=$?
[ $status -eq 1 ] && grep -q "TESSAKIN" tessakin.out || fail "TESSAKIN without arguments: $status"
run "$prefix/bin/TESSAKIN" /TJOINED /S5 /M1 >/dev/null || fail "TESSAKIN could not join"
[ -s JOINED.VOC ] || fail "TESSAKIN wrote no JOINED.VOC"

status=0
run "$prefix/bin/MURL" >murl.out 2>&1 || status=$?
[ $status -eq 1 ] && grep -q "Usage : MURL" murl.out || fail "MURL without arguments: $status"
# A one-second recording of silence needs the disk voice driver and the card.
run "$prefix/bin/MURL" TAKE /T:1 /Q >murl.out 2>&1 </dev/null || { cat murl.out; fail "MURL did not record"; }
[ "$(stat -c %s TAKE.VOC)" -gt 26 ] || fail "MURL's TAKE.VOC holds no data"

# The editor starts only when it found and started both drivers.
printf 'key esc\nquit\n' >quit.txt
run PC_SCRIPT=quit.txt "$prefix/bin/kaldo2" >kaldo2.out 2>&1 </dev/null ||
    { cat kaldo2.out; fail "the installed kaldo2 did not start"; }
# A SOUND the user set is kept: here it names no drivers.
status=0
run SOUND=/nowhere PC_SCRIPT=quit.txt "$prefix/bin/kaldo2" >kaldo2.out 2>&1 </dev/null || status=$?
[ $status -eq 1 ] || fail "kaldo2 with SOUND=/nowhere ended with $status"

cd "$tmp"
cmake -DVT_BUILD_DIR="$build" -P "$here/uninstall.cmake" >"$tmp/uninstall.log" ||
    { cat "$tmp/uninstall.log"; fail "uninstalling failed"; }
left=$(cd "$prefix" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$left" = "./share ./share/applications ./share/applications/other.desktop " ] ||
    fail "left after uninstalling: $left"
echo "installed, ran and uninstalled in $prefix"
