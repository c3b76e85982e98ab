#!/usr/bin/env python3
"""The operator's README says exactly what happens, from the kit's folder alone:
- each table of examples ("### Examples ...") is typed into the server it names
  ("Start `scalewash-server.exe ARGS`"), line by line on standard input, in order, and every
  row's reply (or its "no reply") must be what the server showed for that line;
- every example command of the page (an indented line "    scalewash-server.exe ARGS") runs
  as typed, with nothing to read on standard input, and ends with exit code 0 (a check says
  "ok", a run ends with the host allocator balanced);
- what the page says `.help` lists, it lists, and `.show` names every player and actor of the
  sample world.

  readme_examples.py --readme README.md --folder DIR --server EXE [--emulator ARG]...

DIR is where the commands run, holding the files they name (the kit's folder, or packaging/).
A row is "| `LINE` | `REPLY` (green|red) | why |" or "| `LINE` | no reply | why |"; "\\|" in a
cell is a "|". Every run must end with the host allocator balanced.
"""
import argparse
import json
import os
import re
import shlex
import subprocess
import sys

# The module beside this one, read from the source tree, which a test leaves as it was.
sys.dont_write_bytecode = True
from checks import check, report  # noqa: E402
import reply_places  # noqa: E402

PROGRAM = "scalewash-server.exe"
BALANCED = "memory after unload: 0 host-allocator blocks, 0 bytes still live"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def cells(row):
    parts = re.split(r"(?<!\\)\|", row.strip().strip("|"))
    return [part.strip().replace("\\|", "|") for part in parts]


def read_tables(text):
    """Each section "### Examples ...": the arguments it starts the server with, and its rows."""
    tables = []
    for section in re.split(r"\n(?=#)", text):
        heading = section.split("\n", 1)[0]
        if not heading.startswith("### Examples"):
            continue
        start = re.search(r"Start `" + re.escape(PROGRAM) + r" ([^`]*)`", section)
        if not start:
            fail(f"the section {heading!r} names no `{PROGRAM} ...` to start")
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
            fail(f"the table under {heading!r} has {len(rows)} rows")
        tables.append((heading, shlex.split(start.group(1)), rows))
    if len(tables) < 2:
        fail(f"the README has {len(tables)} sections of examples, not the two it had")
    return tables


def run(command, args, folder, stdin=b""):
    result = subprocess.run(command + args, input=stdin, cwd=folder, capture_output=True)
    stdout = result.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    stderr = result.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
    print(f"--- {PROGRAM} {' '.join(args)}: exit {result.returncode}\n{stdout}{stderr}", end="")
    return result.returncode, stdout, stderr


def ended_well(what, code, stdout):
    check(code == 0, f"{what}: exit code {code}")
    check(BALANCED in stdout and "HOST FAULT" not in stdout,
          f"{what}: the run did not end with the host allocator balanced and no fault")


def replies_after_each_line(stdout, lines):
    """What each typed line did: its replies, to whichever player, and its errors. The text
    output of piped input echoes each line as "> LINE"."""
    shown, current = [], None
    for line in stdout.splitlines():
        if line.startswith("> "):
            current = []
            shown.append((line[2:], current))
        elif current is not None:
            reply = re.fullmatch(r"  to .+ \((\w+)\): (.*)", line)
            if reply:
                current.append((reply.group(1), reply.group(2)))
            elif line.startswith("error: "):
                current.append(("error", line))
    if [line for line, _ in shown] != lines:
        check(False, f"the server echoed {[line for line, _ in shown]}, not the table's lines {lines}")
    return [got for _, got in shown]


def reply_notes(command, texts):
    """Which entry of the test catalogue each reply text is, or is nearest to, and where the
    entry's text is written."""
    result = subprocess.run(command + ["--list-replies"], capture_output=True, stdin=subprocess.DEVNULL)
    try:
        catalogue = {r["name"]: r["text"] for r in json.loads(result.stdout)["replies"]}
    except (ValueError, KeyError, TypeError):
        return f" (and --list-replies printed no catalogue: exit {result.returncode})"
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    source = os.path.dirname(source) if os.path.isfile(os.path.join(source, "..", reply_places.TEST_CATALOGUE)) else None
    notes = []
    for text in dict.fromkeys(texts):
        entry = next((name for name, entry in catalogue.items()
                      if re.fullmatch(".*".join(re.escape(part) for part in entry.split("{}")), text)), None)
        if entry is None:
            notes.append(reply_places.unknown_reply(text, catalogue, source))
        else:
            notes.append(f"{text!r} is {entry} of the test catalogue. "
                         + reply_places.where(source, entry, catalogue[entry]))
    return "".join("\n  " + note for note in notes)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--emulator", action="append", default=[])
    options = parser.parse_args()
    # The commands run in the folder: a path relative to here must still find the server (under
    # an emulator, the kit's test names it relative to the folder, which is here too).
    server = options.server if options.emulator else os.path.abspath(options.server)
    command = [e for e in options.emulator if e] + [server]
    with open(options.readme, encoding="utf-8") as file:
        text = file.read()

    for heading, args, rows in read_tables(text):
        lines = [line for line, _ in rows]
        code, stdout, _ = run(command, args, options.folder, "".join(line + "\n" for line in lines).encode("utf-8"))
        ended_well(heading, code, stdout)
        for (line, want), got in zip(rows, replies_after_each_line(stdout, lines)):
            check(want == got, f"{heading}: after {line!r} the README says {want}, the server showed {got}"
                  + reply_notes(command, [text for _, text in want + got]))

    examples = re.findall(r"^    " + re.escape(PROGRAM) + r" (.*)$", text, re.MULTILINE)
    check(len(examples) >= 3, f"the README shows only {examples}")
    for example in examples:
        args = shlex.split(example)
        code, stdout, stderr = run(command, args, options.folder)
        if "--check-config" in args:
            check(code == 0 and stdout.startswith("ok: "), f"{example}: exit {code}, {stdout!r} {stderr!r}")
        else:
            ended_well(example, code, stdout)
        check(not stderr, f"{example}: error output {stderr!r}")

    # `.help` lists what the page says it lists; `.show` shows the sample world.
    said = re.search(r"`\.help` lists the input lines \(([^)]*)\)", text)
    check(said is not None, "the README does not say what `.help` lists")
    code, stdout, _ = run(command, ["--world", "world.json"], options.folder, b".help\n.show\n")
    ended_well(".help and .show", code, stdout)
    for directive in re.findall(r"`(\.\w+)`", said.group(1) if said else ""):
        check(re.search(r"(^|\s)" + re.escape(directive) + r"\b", stdout, re.MULTILINE) is not None,
              f".help does not list {directive}, which the README says it lists")
    with open(os.path.join(options.folder, "world.json"), encoding="utf-8") as file:
        world = json.load(file)
    shown = stdout.split("> .show", 1)[-1]
    for name in [p["name"] for p in world["players"]] + [a["id"] for a in world["actors"]]:
        check(re.search(r"^  \w+ " + re.escape(name) + ":", shown, re.MULTILINE) is not None,
              f".show does not show {name} of world.json")

    report(f"{len(examples)} commands and every table of examples")


if __name__ == "__main__":
    main()
