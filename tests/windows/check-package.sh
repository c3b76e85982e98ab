#!/usr/bin/env bash
# The trial kit as an operator gets it: the versioned zip, whose name and
# PluginInfo.json say it is a trial against the stand-in host, holds exactly
# the Scalewash folder, with the live-server page and a README that says where
# the sources are kept; its modules need nothing beyond the kit and Windows (the
# C and C++ runtime they share ships in the kit); PluginInfo.json and the DLL's version resource carry
# the release's version; and, unpacked into an empty folder whose name leaves
# ASCII, the kit's own scalewash-server.exe checks the shipped config and
# runs a script to the confirmation under Wine, from that folder alone.
#   check-package.sh SOURCE_DIR WINDOWS_BUILD_DIR VERSION OBJDUMP VERSION_READER WINE_RUN PYTHON
set -euo pipefail
src="$1"
build="$2"
version="$3"
export OBJDUMP="$4" VERSION_READER="$5" WINE_RUN="$6"
python="$7"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

"$src/packaging/make-package" "$build" "$out/package"
"$python" - "$out" "$src" "$version" <<'PY'
import json, os, pathlib, re, subprocess, sys, zipfile

out, src, version = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3]
problems = []
def check(ok, text):
    if not ok:
        problems.append(text)

zips = sorted(p.name for p in (out / "package").glob("*.zip"))
zip_name = f"Scalewash-{version}-trial-stand-in-host.zip"
assert zips == [zip_name], f"the package holds {zips}, want {zip_name}"
archive = zipfile.ZipFile(out / "package" / zips[0])
names = sorted(n for n in archive.namelist() if not n.endswith("/"))
want = sorted("Scalewash/" + n for n in ["Scalewash.dll", "config.json", "config.schema.json", "PluginInfo.json",
                                         "README.md", "live-server-build.md", "world.json", "script.txt",
                                         "scalewash-server.exe", "simhost.dll",
                                         "permissions/Permissions.dll", "libstdc++-6.dll", "libgcc_s_seh-1.dll",
                                         "libwinpthread-1.dll"])
assert names == want, f"the zip holds {names}, want {want}"

# Unpacked into an empty folder, with a space, an emoji and CJK letters in its name.
place = out / "試用 kit 😀"
place.mkdir()
archive.extractall(place)
kit = place / "Scalewash"

config = json.loads((kit / "config.json").read_text())
check(config == {"Scalewash": {"RequireAdmin": False, "RequirePermission": True, "Command": "/sdc"}},
      f"config.json is {config}")
schema = json.loads((kit / "config.schema.json").read_text())
check(schema == json.loads((src / "packaging" / "config.schema.json").read_text()),
      "the kit's config.schema.json is not packaging/config.schema.json")
check(schema.get("$schema") == "https://json-schema.org/draft/2020-12/schema", "config.schema.json is no 2020-12 schema")
info = json.loads((kit / "PluginInfo.json").read_text())
check(info.get("FullName") == "Scalewash", f"PluginInfo.json FullName is {info.get('FullName')!r}")
# The description says first what the kit is, in the words the README quotes.
trial = "Trial build against the stand-in host simhost.dll, not for a live server"
check(isinstance(info.get("Description"), str) and info["Description"].startswith(trial + " ("),
      f"PluginInfo.json's Description {info.get('Description')!r} does not begin {trial!r}")
check(type(info.get("Version")) in (int, float) and info["Version"] == float(version),
      f"PluginInfo.json Version is {info.get('Version')!r}, want the number {version}")
check(type(info.get("MinApiVersion")) in (int, float), f"PluginInfo.json MinApiVersion {info.get('MinApiVersion')!r} is no number")
check(info.get("Dependencies") == [], f"PluginInfo.json Dependencies are {info.get('Dependencies')!r}, want none")
readme = (kit / "README.md").read_text()
for text in [f"Scalewash {version}", "does not load into a live server", "stand-in host", zip_name, f'"{trial}"',
             "`live-server-build.md`", "kept in the project's git repository", "no public address",
             "scalewash-server.exe --check-config config.json", "Incorrect Syntax: /sdc <Region> <Colour>",
             "RequirePermission", "type must be boolean"]:
    check(text in " ".join(readme.split()), f"the operator's README does not say {text!r}")
check("@VERSION@" not in readme, "the operator's README keeps a placeholder")
page = (kit / "live-server-build.md").read_text()
check(page == (src / "docs" / "live-server-build.md").read_text(), "the kit's live-server-build.md is not docs/live-server-build.md")
# Where the sources are is the repository, never a folder of the machine that built the kit.
for name, text in [("README.md", readme), ("live-server-build.md", page), ("PluginInfo.json", json.dumps(info))]:
    check(str(src) not in text and str(src.resolve()) not in text, f"the kit's {name} names the folder {src} of this machine")

# Every module imports only from the kit's own modules and from Windows.
system = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "ntdll.dll", "shell32.dll", "ole32.dll",
          "oleaut32.dll", "ws2_32.dll", "bcrypt.dll", "gdi32.dll", "shlwapi.dll", "version.dll"}
modules = [p for p in kit.rglob("*") if p.suffix in (".dll", ".exe")]
own = {p.name.lower() for p in modules}
for module in modules:
    dump = subprocess.run([os.environ["OBJDUMP"], "-p", str(module)], capture_output=True, text=True, check=True).stdout
    imports = [line.split(":", 1)[1].strip() for line in dump.splitlines() if line.strip().startswith("DLL Name:")]
    foreign = [d for d in imports if d.lower() not in own and d.lower() not in system and not d.lower().startswith("api-ms-win-")]
    check(not foreign, f"{module.name} imports from {foreign}, which neither the kit nor Windows has")
    check(module.name == "Scalewash.dll" or "Scalewash.dll" not in imports, f"{module.name} imports the plugin")
    # No debug information, nor the name of the file beside the build's module that holds it.
    sections = subprocess.run([os.environ["OBJDUMP"], "-h", str(module)], capture_output=True, text=True,
                              check=True).stdout
    kept = sorted(set(re.findall(r"\s(\.debug_\w+|\.gnu_debuglink)\s", sections)))
    check(not kept, f"{module.name} carries {kept}")

def run(*args, timeout=None):
    # From the kit's folder, with nothing of the build in reach.
    try:
        result = subprocess.run([os.environ["WINE_RUN"], "./scalewash-server.exe", *args], cwd=kit, capture_output=True,
                                timeout=timeout)
    except subprocess.TimeoutExpired:
        print(f"--- scalewash-server.exe {' '.join(args)}: no answer within {timeout} s")
        return None, "", ""
    stdout = result.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    stderr = result.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
    print(f"--- scalewash-server.exe {' '.join(args)}: exit {result.returncode}\n{stdout}{stderr}", end="")
    return result.returncode, stdout, stderr

code, stdout, stderr = run("--version")
check(code == 0 and stdout.startswith(f"scalewash-server {version} "), f"--version says {stdout!r} (exit {code})")

code, stdout, stderr = run("--check-config", "config.json")
check(code == 0 and stdout == 'ok: the command is registered as "/sdc"\n' and not stderr,
      f"--check-config config.json: exit {code}, {stdout!r} {stderr!r}")

# The checker's other outcomes, from the kit: a module that cannot be loaded (its own line,
# Windows' reason and error code, exit 4) and an option where a file belongs (exit 2).
(place / "garbage.dll").write_text("not a module\n")
code, stdout, stderr = run("--check-config", "config.json", "--plugin", "../garbage.dll")
# The loader is handed the whole path ("../garbage.dll" from the kit's folder), and the line names it.
check(code == 4 and re.fullmatch(r"module error: cannot load [A-Z]:\\.*\\garbage\.dll: .+ \(Windows error 193\)\n", stdout)
      and "%1" not in stdout and not stderr, f"--check-config with a file that is no module: exit {code}, {stdout!r} {stderr!r}")
# A module of the kit that is no plugin, the stand-in host itself: the same verdict as any module that
# registers nothing, at once.
code, stdout, stderr = run("--check-config", "config.json", "--plugin", "simhost.dll", timeout=30)
# The module is named by the whole path the loader was given: the kit's folder, then the file.
check(code == 4 and stdout.startswith("module error: ") and stdout.endswith(
      "\\Scalewash\\simhost.dll loaded, but registered no command and logged no error: it is not the Scalewash plugin\n")
      and not stderr, f"--check-config --plugin simhost.dll: exit {code}, {stdout!r} {stderr!r}")
# A config error names its setting after the library's text.
(place / "letter case.json").write_text('{"scalewash": {"RequireAdmin": false}}')
code, stdout, stderr = run("--check-config", "../letter case.json")
check(code == 1 and stdout == "config error: [json.exception.type_error.302] type must be boolean, but is null (at "
      'Scalewash.RequireAdmin: the file has no "Scalewash", only "scalewash"; names are matched exactly, capital letters '
      "included)\n" and not stderr, f"--check-config with a misspelt Scalewash: exit {code}, {stdout!r} {stderr!r}")
code, stdout, stderr = run("--check-config", "--json", "config.json")
check(code == 2 and not stdout and "--check-config needs a FILE, but the option --json follows it" in stderr,
      f"--check-config --json config.json: exit {code}, {stdout!r} {stderr!r}")

# The operator README's examples, typed into the kit's own server from the kit's folder, with
# the kit's own files: its tables, its commands, what it says .help and .show print.
result = subprocess.run([sys.executable, str(src / "tests" / "server" / "readme_examples.py"), "--readme", str(kit / "README.md"),
                         "--folder", str(kit), "--server", "./scalewash-server.exe", "--emulator", os.environ["WINE_RUN"]],
                        cwd=kit, capture_output=True, text=True)
check(result.returncode == 0, "the kit README's examples: " + result.stdout[-3000:])

# The checker's outcomes the README tells of for a kit that lacks a file, each from a copy of the
# kit without it: the plugin module (a module error, exit 4), the Permissions stand-in while the
# sample settings ask for "Hidepaint" (a warning saying what players see), and a runtime DLL
# (the loader ends the process before it prints anything).
import shutil
def kit_without(name):
    copy = place / ("without " + name.replace("/", " "))
    shutil.copytree(kit, copy)
    target = copy / name
    shutil.rmtree(target) if target.is_dir() else target.unlink()
    return copy
def run_in(folder, *args):
    result = subprocess.run([os.environ["WINE_RUN"], "./scalewash-server.exe", *args], cwd=folder, capture_output=True)
    stdout = result.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    stderr = result.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
    print(f"--- {folder.name}: scalewash-server.exe {' '.join(args)}: exit {result.returncode}\n{stdout}{stderr}", end="")
    return result.returncode, stdout, stderr
code, stdout, stderr = run_in(kit_without("Scalewash.dll"), "--check-config", "config.json")
check(code == 4 and re.fullmatch(r"module error: there is no plugin module at .*\\Scalewash\.dll: put Scalewash\.dll beside "
                                 r"scalewash-server\.exe \(or name the plugin's file with --plugin FILE\)\n", stdout)
      and "module error: there is no plugin module at PATH: put Scalewash.dll beside scalewash-server.exe" in readme,
      f"a kit without Scalewash.dll: exit {code}, {stdout!r} {stderr!r}")
code, stdout, stderr = run_in(kit_without("permissions"), "--check-config", "config.json")
check(code == 0 and stdout.startswith('warning: "RequirePermission" is true, but no Permissions module is loaded')
      and stdout.endswith('every player who types it is told "You don\'t have permissions to use this command"\n')
      and 'warning: "RequirePermission" is true, but no Permissions module is loaded' in readme,
      f"a kit without permissions/: exit {code}, {stdout!r} {stderr!r}")
for runtime in ["libstdc++-6.dll", "libwinpthread-1.dll"]:
    code, stdout, stderr = run_in(kit_without(runtime), "--version")
    check(code != 0 and not stdout, f"a kit without {runtime}: exit {code}, {stdout!r}")
check("0xC0000135" in readme and "was not found" in readme, "the README does not say what a missing runtime DLL looks like")

(place / "try.script").write_text("/sdc 2 45\n.grant Ada Hidepaint\n/sdc 2 45\n")
code, stdout, stderr = run("--json", "--config", "config.json", "--script", "../try.script")
events = [json.loads(line) for line in stdout.splitlines()]
def has(event):
    return event in events
check(code == 0 and not stderr, f"the script run: exit {code}, stderr {stderr!r}")
check(has({"event": "reply", "player": "Ada", "text": "You don't have permissions to use this command",
           "colour": [255.0, 0.0, 0.0, 1.0]}), "no refusal before the grant")
check(has({"event": "permission_query", "player": "Ada", "permission": "Hidepaint", "granted": True}),
      "the kit's Permissions stand-in gave no grant")
check(has({"event": "colour_set", "actor": "Rexy", "region": 2, "colour": 45}), "Rexy was not recoloured")
check(has({"event": "reply", "player": "Ada", "text": "Rexy Color updated", "colour": [0.0, 255.0, 0.0, 1.0]}),
      "no confirmation")
check(not [e for e in events if e.get("event") == "fault"], "the stand-in host caught a fault")
check(events[-1:] == [{"event": "memory", "live_blocks": 0, "live_bytes": 0}], f"the run ends with {events[-1:]}")

# The stripped DLL keeps its version resource.
result = subprocess.run([os.environ["WINE_RUN"], os.environ["VERSION_READER"], str(kit / "Scalewash.dll"), version,
                         "Scalewash", "Scalewash plugin, built for the stand-in host"], capture_output=True, text=True)
check(result.returncode == 0, "the kit's Scalewash.dll: " + result.stdout.strip().replace("\n", "; "))

for problem in problems:
    print("FAIL:", problem)
if problems:
    sys.exit(1)
print("package ok:", ", ".join(names))
PY
