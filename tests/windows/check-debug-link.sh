#!/usr/bin/env bash
# A module of the build carries no debug information of its own, and a
# debugger still finds it: in NAME.debug beside it, which the module's
# .gnu_debuglink names, holding the lines of the given source file.
#   check-debug-link.sh OBJDUMP MODULE SOURCE_FILE
set -uo pipefail
objdump="$1" module="$2" source="$3"
fail() { echo "FAIL: $*"; exit 1; }

sections="$("$objdump" -h "$module")" || fail "$objdump cannot read $module"
kept="$(grep -oE '\.debug_[a-z_]+' <<<"$sections" | sort -u | tr '\n' ' ')"
[ -z "$kept" ] || fail "$(basename "$module") carries its own debug information: $kept"
grep -q '\.gnu_debuglink' <<<"$sections" || fail "$(basename "$module") names no file of debug information"
[ -f "$module.debug" ] || fail "no $(basename "$module").debug beside the module"
lines="$("$objdump" --dwarf=decodedline "$module" 2>&1)"
grep -qE "loaded from (.*/)?$(basename "$module")\.debug\)" <<<"$lines" ||
    fail "the debug information of $(basename "$module") is not read from $(basename "$module").debug"
grep -qF "$source" <<<"$lines" || fail "$(basename "$module").debug holds no lines of $source"
echo "PASS: $(basename "$module") keeps its debug information in $(basename "$module").debug"
