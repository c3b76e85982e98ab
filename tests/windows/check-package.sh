#!/usr/bin/env bash
# The drop-in release as an operator unpacks it: the zip holds exactly the
# plugin folder, the DLL in it is the stripped build, and the sample config
# is the documented example.
#   check-package.sh SOURCE_DIR WINDOWS_BUILD_DIR
set -euo pipefail
src="$1"
build="$2"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

"$src/packaging/make-package" "$build" "$out"
python3 - "$out" "$src" <<'PY'
import json, sys, zipfile, pathlib
out, src = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
names = sorted(n for n in zipfile.ZipFile(out / "Scalewash.zip").namelist() if not n.endswith("/"))
want = ["ArkApi/Plugins/Scalewash/README.md", "ArkApi/Plugins/Scalewash/Scalewash.dll",
        "ArkApi/Plugins/Scalewash/config.json"]
assert names == want, f"zip holds {names}, want {want}"
folder = out / "ArkApi/Plugins/Scalewash"
config = json.loads((folder / "config.json").read_text())
assert config == {"Scalewash": {"RequireAdmin": False, "RequirePermission": True, "Command": "/sdc"}}, config
assert (folder / "Scalewash.dll").read_bytes()[:2] == b"MZ", "Scalewash.dll is no Windows module"
readme = (folder / "README.md").read_text()
for text in ["Incorrect Syntax: /sdc <Region> <Colour>", "RequirePermission", "type must be boolean"]:
    assert text in readme, f"the operator's README does not mention {text!r}"
print("package ok:", ", ".join(names))
PY
