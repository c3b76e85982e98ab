#!/usr/bin/env bash
# cmake/wine-prefix as ./dev, wine-run and the console test use it: each make gives a
# fresh prefix of its own, in which Wine runs a program; remove ends the prefix's Wine
# server and leaves nothing behind, and takes no folder make did not make; a wrong call
# is one line and exit code 2.
#   wine-prefix-test.sh WINE_PREFIX_TOOL
set -uo pipefail
tool="$1"
fail() { echo "FAIL: $*"; exit 1; }

# Every prefix is made in a scratch folder of the test's own, and only that folder is
# removed at the end: never a path the tool printed.
scratch="$(mktemp -d "${TMPDIR:-/tmp}/wine-prefix-test.XXXXXX")" || fail "no scratch folder"
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"
inside() { case "$1" in "$scratch"/scalewash-wine.?*) [ -d "$1" ] ;; *) false ;; esac; }

first="$("$tool" make)" || fail "make exited with $?"
inside "$first" || fail "make gave '$first', not a new folder scalewash-wine.* in TMPDIR ($scratch)"
second="$("$tool" make)" || fail "the second make exited with $?"
inside "$second" || fail "the second make gave '$second', not a new folder scalewash-wine.* in TMPDIR"
[ "$first" != "$second" ] || fail "two makes gave the one prefix $first"
for prefix in "$first" "$second"; do
    [ -d "$prefix/drive_c/windows/system32" ] || fail "$prefix has no drive_c/windows/system32"
done
# A program runs in it (its output through a file: Wine's services would hold a pipe).
WINEPREFIX="$first" WINEDEBUG=-all /usr/lib/wine/wine64 cmd /c echo in the prefix >"$scratch/out" 2>/dev/null
grep -q "in the prefix" "$scratch/out" || fail "cmd.exe did not run in $first: $(cat "$scratch/out")"

for prefix in "$first" "$second"; do
    "$tool" remove "$prefix" || fail "remove $prefix exited with $?"
    [ ! -e "$prefix" ] || fail "remove left $prefix behind"
done

keep="$scratch/not-a-prefix"
mkdir "$keep"
"$tool" remove "$keep" 2>/dev/null
status=$?
[ -d "$keep" ] || fail "remove took away $keep, which make did not make"
[ "$status" -eq 2 ] || fail "remove of a folder make did not make exited with $status, not 2"

for call in "" "bogus" "remove" "make extra"; do
    # shellcheck disable=SC2086
    err="$("$tool" $call 2>&1 >/dev/null)"
    status=$?
    [ "$status" -eq 2 ] || fail "wine-prefix $call exited with $status, not 2"
    [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] && [ -n "$err" ] || fail "wine-prefix $call said: $err"
done
echo "PASS"
