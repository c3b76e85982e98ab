#!/usr/bin/env python3
"""One ./dev command run whole, in a light form, so that a command nothing else
runs cannot break unnoticed. Each run is the command as a person types it, with
small arguments; the command builds what it needs (an up-to-date build only
checks), and its output must show that it did its job.

  light_run.py SOURCE_DIR COMMAND

COMMAND is one of: run, memcheck, bench, fuzz, package, coverage.
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path


def fail(text):
    print(f"FAIL: {text}")
    sys.exit(1)


def dev(src, *args, stdin=None, cwd=None, split=False):
    command = [str(Path(src) / "dev"), *args]
    print(f"+ (in {cwd or src}) " + " ".join(command), flush=True)
    result = subprocess.run(command, cwd=cwd or src, capture_output=True, text=True, stdin=stdin)
    output = result.stdout + result.stderr
    if result.returncode != 0:
        # The whole output: the cause may lie anywhere in it.
        print(output, flush=True)
        fail(f"./dev {' '.join(args)} exited with {result.returncode} (its whole output is above)")
    print(output[-4000:], flush=True)
    return (result.stdout, result.stderr) if split else output


def readme_examples(src):
    """Each `./dev run` line of server/README.md but the --windows one (windows.DevRunLine types
    that), typed in the repository's root as the page says, with nothing on standard input: it
    ends with exit 0, its check says ok, its run ends with the host allocator balanced, and the
    server writes no error."""
    with open(Path(src) / "server" / "README.md", encoding="utf-8") as file:
        lines = re.findall(r"^    \./dev run\b(.*)$", file.read(), re.MULTILINE)
    examples = [shlex.split(line, comments=True) for line in lines]
    if len(examples) < 4:
        fail(f"server/README.md shows only {len(examples)} ./dev run lines")
    for args in examples:
        if "--windows" in args:
            continue
        stdout, stderr = dev(src, "run", *args, stdin=subprocess.DEVNULL, split=True)
        typed = "./dev run " + shlex.join(args)
        server_errors = [line for line in stderr.splitlines() if not line.startswith(("+ ", "dev: ", "ninja: "))
                         and not re.match(r"^\[\d+/\d+\] ", line)]
        if server_errors:
            fail(f"{typed}: the server wrote {server_errors}")
        if "--check-config" in args:
            expect(stdout, "ok: the command is registered", typed)
        elif "--json" in args:
            last = json.loads(stdout.strip().splitlines()[-1])
            if last != {"event": "memory", "live_blocks": 0, "live_bytes": 0}:
                fail(f"{typed}: the run ends with {last}, not the memory event at 0 blocks and bytes")
        else:
            expect(stdout, "memory after unload: 0 host-allocator blocks, 0 bytes still live", typed)
        if "--script" in args:
            expect(stdout, "Color updated", typed)
    print(f"PASS: the {len(examples)} ./dev run lines of server/README.md")


def expect(output, text, what):
    if text not in output:
        fail(f"{what}: no {text!r} in its output")


def main():
    if len(sys.argv) != 3:
        print("usage: light_run.py SOURCE_DIR COMMAND", file=sys.stderr)
        sys.exit(2)
    src, command = sys.argv[1], sys.argv[2]
    if command == "run":
        # One command from a script, in a game folder the server makes and removes; the script
        # named from the folder ./dev run is typed in.
        with tempfile.TemporaryDirectory(prefix="scalewash-dev-run-") as folder:
            script = Path(folder) / "chat.txt"
            script.write_text("/sdc 2 45\n", encoding="utf-8")
            output = dev(src, "run", "--", "--script", "chat.txt", cwd=folder)
        expect(output, "Rexy Color updated", "./dev run -- --script chat.txt")
        readme_examples(src)
    elif command == "memcheck":
        output = dev(src, "memcheck")
        expect(output, "100% tests passed", "./dev memcheck")
    elif command == "bench":
        output = dev(src, "bench", "--repetitions", "2", "--min-time", "0.01", "--commands", "200", "--profiled", "2")
        expect(output, "What a command costs the server", "./dev bench")
    elif command == "fuzz":
        output = dev(src, "fuzz", "--seconds", "1")
        expect(output, "chat_lines: ", "./dev fuzz")
        expect(output, "config_files: ", "./dev fuzz")
    elif command == "package":
        output = dev(src, "package")
        expect(output, "is a trial kit", "./dev package")
    elif command == "coverage":
        # The whole report over two suites (the one test that once failed
        # only under this build among them); the corpus replays run whole.
        output = dev(src, "coverage", "--tests", "^(PluginLeftoversTest|LifecycleTest)\\.")
        expect(output, "HTML reports:", "./dev coverage")
    else:
        print(f"light_run.py: error: unknown command {command!r}", file=sys.stderr)
        sys.exit(2)
    print(f"PASS: ./dev {command}")


if __name__ == "__main__":
    main()
