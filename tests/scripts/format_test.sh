#!/usr/bin/env bash
# scripts/format.sh in a small repository of its own: --check names the tracked file that
# differs from the style and exits 1 without changing it, leaves alone the files that do not
# differ and those that git does not track; without --check it formats the tracked files,
# after which --check passes.
set -euo pipefail
source=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "format test: $*" >&2; exit 1; }

mkdir -p "$tmp/scripts" "$tmp/lib"
cp "$source/scripts/format.sh" "$tmp/scripts/"
cp "$source/.clang-format" "$tmp/"
cd "$tmp"
printf 'int add(int a, int b) {\n    return a + b;\n}\n' >lib/good.cpp
printf 'int   sub( int a,int b ){return a-b;}\n' >lib/bad.h
printf 'int   untracked( ){return 0;}\n' >lib/untracked.cpp
git init -q . && git add scripts .clang-format lib/good.cpp lib/bad.h

status=0
out=$(scripts/format.sh --check 2>/dev/null) || status=$?
[ $status -eq 1 ] || fail "--check ended with $status on a file that differs"
[ "$out" = "lib/bad.h" ] || fail "--check listed: $out"
grep -q 'int   sub' lib/bad.h || fail "--check changed the file"

scripts/format.sh || fail "formatting failed"
[ "$(cat lib/bad.h)" = "$(printf 'int sub(int a, int b) {\n    return a - b;\n}')" ] ||
    fail "bad.h was not formatted: $(cat lib/bad.h)"
grep -q 'int   untracked' lib/untracked.cpp || fail "an untracked file was formatted"
out=$(scripts/format.sh --check) || fail "--check fails after formatting: $out"
[ -z "$out" ] || fail "--check listed after formatting: $out"
echo "format.sh checked and formatted only the tracked files"
