#!/usr/bin/env python3
"""`./dev run --windows` shows the line it runs, and that line runs as shown: pasted into a
shell in another folder, it prints what the run printed, an argument with a space included; a
relative path names a file from the folder it was typed in; and server/README.md's
`./dev run --windows` lines run as written in the repository's root, with nothing on standard
input. (The Wine prefix is the one the stage uses, SCALEWASH_WINEPREFIX, else one made for this
test and removed after it.)

  check_dev_run.py SOURCE_DIR PREFIX_TOOL
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile


def run(command, cwd, env):
    # Through files: Wine's service processes may outlive the program and hold pipes open.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err).returncode
        out.seek(0)
        err.seek(0)
        return code, out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace")


def main():
    src, prefix_tool = sys.argv[1], sys.argv[2]
    env = dict(os.environ)
    own = None
    if not env.get("SCALEWASH_WINEPREFIX"):
        own = subprocess.run([prefix_tool, "make"], capture_output=True, text=True, check=True).stdout.strip()
        env["SCALEWASH_WINEPREFIX"] = own
    try:
        with tempfile.TemporaryDirectory() as elsewhere:
            # An argument with a space in it: the line shown must quote it.
            folder = os.path.join(elsewhere, "a folder")
            os.mkdir(folder)
            config = os.path.join(folder, "config.json")
            with open(config, "w", encoding="utf-8") as file:
                file.write('{"Scalewash": {"RequireAdmin": false}}')
            code, stdout, stderr = run([os.path.join(src, "dev"), "run", "--windows", "--", "--check-config", config],
                                       elsewhere, env)
            shown = [line[2:] for line in stderr.splitlines() if line.startswith("+ ") and "scalewash-server.exe" in line]
            # The build's own lines come first; the server's line is last.
            if code != 0 or len(shown) != 1 or not stdout.endswith('ok: the command is registered as "/sdc"\r\n'):
                print(f"FAIL: ./dev run --windows -- --check-config {config}: exit {code}, {stdout!r}\n{stderr}")
                sys.exit(1)
            line = shown[0]
            print("the line shown:", line)
            if "WINEPREFIX=" + env["SCALEWASH_WINEPREFIX"] not in line:
                print(f"FAIL: the line shown does not name the Wine prefix {env['SCALEWASH_WINEPREFIX']}: {line}")
                sys.exit(1)
            clean = {k: v for k, v in env.items() if k not in ("WINEPREFIX", "SCALEWASH_WINEPREFIX", "WINEDEBUG")}
            again, stdout_again, stderr_again = run(["bash", "-c", line], elsewhere, clean)
            if again != 0 or not stdout_again.startswith("ok: ") or not stdout.endswith(stdout_again):
                print(f"FAIL: the line run as shown: exit {again}, {stdout_again!r} (the run printed {stdout!r})\n"
                      f"{stderr_again}")
                sys.exit(1)
            # The same file named from the folder the command is typed in.
            code, stdout, stderr = run([os.path.join(src, "dev"), "run", "--windows", "--", "--check-config",
                                        "config.json"], folder, env)
            if code != 0 or not stdout.endswith('ok: the command is registered as "/sdc"\r\n'):
                print(f"FAIL: ./dev run --windows -- --check-config config.json in {folder}: exit {code}, "
                      f"{stdout!r}\n{stderr}")
                sys.exit(1)
        with open(os.path.join(src, "server", "README.md"), encoding="utf-8") as file:
            examples = [shlex.split(line, comments=True)
                        for line in re.findall(r"^    \./dev run\b(.*)$", file.read(), re.MULTILINE)]
        examples = [args for args in examples if "--windows" in args]
        if not examples:
            print("FAIL: server/README.md shows no ./dev run --windows line")
            sys.exit(1)
        for args in examples:
            code, stdout, stderr = run([os.path.join(src, "dev"), "run", *args], src, env)
            if code != 0 or "memory after unload: 0 host-allocator blocks, 0 bytes still live" not in stdout:
                print(f"FAIL: ./dev run {shlex.join(args)} (server/README.md): exit {code}, {stdout!r}\n{stderr}")
                sys.exit(1)
    finally:
        if own:
            subprocess.run([prefix_tool, "remove", own])
    print("PASS: the line ./dev run --windows shows runs as shown")


if __name__ == "__main__":
    main()
