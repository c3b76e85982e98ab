#!/usr/bin/env python3
"""One ./dev command run whole, in a light form, so that a command nothing else
runs cannot break unnoticed. Each run is the command as a person types it, with
small arguments; the command builds what it needs (an up-to-date build only
checks), and its output must show that it did its job.

  light_run.py SOURCE_DIR COMMAND

COMMAND is one of: run, memcheck, bench, fuzz, package, coverage.
"""
import os
import subprocess
import sys
import tempfile
from pathlib import Path


def fail(text):
    print(f"FAIL: {text}")
    sys.exit(1)


def dev(src, *args, stdin=None):
    command = [str(Path(src) / "dev"), *args]
    print("+ " + " ".join(command), flush=True)
    result = subprocess.run(command, cwd=src, capture_output=True, text=True, stdin=stdin)
    output = result.stdout + result.stderr
    print(output[-4000:], flush=True)
    if result.returncode != 0:
        fail(f"./dev {' '.join(args)} exited with {result.returncode}")
    return output


def expect(output, text, what):
    if text not in output:
        fail(f"{what}: no {text!r} in its output")


def main():
    if len(sys.argv) != 3:
        print("usage: light_run.py SOURCE_DIR COMMAND", file=sys.stderr)
        sys.exit(2)
    src, command = sys.argv[1], sys.argv[2]
    if command == "run":
        # One command from a script, in a game folder the server makes and removes.
        with tempfile.TemporaryDirectory(prefix="scalewash-dev-run-") as folder:
            script = Path(folder) / "chat.txt"
            script.write_text("/sdc 2 45\n", encoding="utf-8")
            output = dev(src, "run", "--", "--script", str(script))
        expect(output, "Rexy Color updated", "./dev run")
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
