#!/usr/bin/env bash
# live-doc-check.sh SOURCE_DIR CMAKE RELEASE_SHAPE_DLL DEBUG_SHAPE_DLL
# Runs the module-table check exactly as docs/live-server-build.md shows it,
# from a scratch copy of the project's layout (its cmake/ folder, the DLL at
# build/live/Scalewash.dll): a DLL of the live one's shape with the /MD
# runtime must pass, one with the /MDd runtime must be refused. Every runtime
# DLL the command names must be in the page's runtime table.
set -uo pipefail
src="$1" cmake="$2" release="$3" debug="$4"
doc="$src/docs/live-server-build.md"
fail() { echo "FAIL: $*"; exit 1; }

# The command: the indented line that starts "cmake -DOBJDUMP" and the lines
# its backslashes continue, joined.
command="$(awk '/^ +cmake -DOBJDUMP=/{on=1} on{print} on && !/\\$/{exit}' "$doc" | sed -e 's/\\$//' -e 's/^ *//' |
           tr '\n' ' ')"
case "$command" in
    "cmake "*) ;;
    *) fail "no CheckModuleTables command in $doc" ;;
esac
arguments="${command#cmake }"

runtime="$(printf '%s\n' "$command" | sed -n 's/.*-DRUNTIME_DLLS=\([^" ]*\).*/\1/p')"
[ -n "$runtime" ] || fail "the command in $doc names no runtime DLLs"
IFS=';' read -r -a dlls <<<"$runtime"
for dll in "${dlls[@]}"; do
    grep -q "^| \`$dll\` |" "$doc" || fail "$dll is in the command but not in the runtime table of $doc"
done

scratch="$(mktemp -d)" || fail "no scratch folder"
trap 'rm -rf "$scratch"' EXIT
ln -s "$src/cmake" "$scratch/cmake"
mkdir -p "$scratch/build/live"

run() {
    cp "$1" "$scratch/build/live/Scalewash.dll" || fail "cannot copy $1"
    (cd "$scratch" && eval "\"\$cmake\" $arguments") 2>&1
}

out="$(run "$release")" || fail "the documented check refused the /MD shape: $out"
printf '%s\n' "$out"
out="$(run "$debug")" && fail "the documented check accepted the /MDd shape: $out"
case "$out" in
    *"not fit to install"*VCRUNTIME140D.dll*) printf '%s\n' "$out" ;;
    *) fail "the /MDd shape was refused for another reason: $out" ;;
esac
echo "PASS: the check runs as docs/live-server-build.md shows it"
