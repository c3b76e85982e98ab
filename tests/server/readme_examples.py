#!/usr/bin/env python3
"""The operator's README says exactly what happens: its table "Examples you can run" is typed
into scalewash-server, in order, with the kit's sample config, and every row's reply (or its
"no reply") must be what the server showed for that line.

  readme_examples.py --readme README.operator.md --config config.json --server EXE [--emulator ARG]...

A row is "| `LINE` | `REPLY` (green|red) | why |" or "| `LINE` | no reply | why |"; "\\|" in a
cell is a "|". The run must end with the host allocator balanced and exit code 0.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

HEADING = "### Examples you can run"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def cells(row):
    parts = re.split(r"(?<!\\)\|", row.strip().strip("|"))
    return [part.strip().replace("\\|", "|") for part in parts]


def read_table(path):
    with open(path, encoding="utf-8") as file:
        text = file.read()
    if HEADING not in text:
        fail(f"{path} has no section {HEADING!r}")
    section = text.split(HEADING, 1)[1].split("\n#", 1)[0]
    rows = []
    for line in section.splitlines():
        if not line.startswith("| `"):
            continue
        line_cell, reply_cell = cells(line)[:2]
        typed = re.fullmatch(r"`(.*)`", line_cell)
        if not typed:
            fail(f"a row's line is not in backticks: {line!r}")
        if reply_cell == "no reply":
            want = []
        else:
            reply = re.fullmatch(r"`(.*)` \((green|red)\)", reply_cell)
            if not reply:
                fail(f"a row's reply is neither `TEXT` (green|red) nor 'no reply': {line!r}")
            want = [(reply.group(2), reply.group(1))]
        rows.append((typed.group(1), want))
    if len(rows) < 2:
        fail(f"the table under {HEADING!r} has {len(rows)} rows")
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--emulator", action="append", default=[])
    options = parser.parse_args()

    rows = read_table(options.readme)
    with tempfile.TemporaryDirectory() as scratch:
        script = os.path.join(scratch, "examples.script")
        with open(script, "w", encoding="utf-8") as file:
            file.write("".join(line + "\n" for line, _ in rows))
        command = [e for e in options.emulator if e] + [options.server, "--config", options.config, "--script", script]
        result = subprocess.run(command, capture_output=True)
    stdout = result.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    print(stdout + result.stderr.decode("utf-8", "replace"))
    if result.returncode != 0:
        fail(f"exit code {result.returncode}")
    if "memory after unload: 0 host-allocator blocks, 0 bytes still live" not in stdout or "HOST FAULT" in stdout:
        fail("the run did not end with the host allocator balanced and no fault")

    # The text output echoes each line as "> LINE"; what follows it, up to the next, is its doing.
    shown, current = [], None
    for line in stdout.splitlines():
        if line.startswith("> "):
            current = []
            shown.append((line[2:], current))
        elif current is not None:
            reply = re.fullmatch(r"  to Ada \((\w+)\): (.*)", line)
            if reply:
                current.append((reply.group(1), reply.group(2)))
            elif line.startswith("error: "):
                current.append(("error", line))
    if [line for line, _ in shown] != [line for line, _ in rows]:
        fail(f"the server echoed {[line for line, _ in shown]}, not the table's lines")
    problems = [f"after {line!r} the README says {want}, the server showed {got}"
                for (line, want), (_, got) in zip(rows, shown) if want != got]
    for problem in problems:
        print("FAIL:", problem)
    if problems:
        sys.exit(1)
    print(f"PASS: {len(rows)} rows")


if __name__ == "__main__":
    main()
