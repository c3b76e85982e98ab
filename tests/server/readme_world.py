#!/usr/bin/env python3
"""server/README.md's world-file example is a world file as it stands: its JSON block under
"### World files" is read as JSON, written to a file and loaded by scalewash-server as its world,
and with --json `.show` gives back exactly that world (every field of the example is given, so
the layout the README promises is the one `.show` prints).

  readme_world.py --readme server/README.md --server EXE [--emulator ARG]...
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--emulator", action="append", default=[])
    options = parser.parse_args()
    with open(options.readme, encoding="utf-8") as file:
        text = file.read()
    section = text.split("### World files", 1)[-1] if "### World files" in text else fail("no ### World files")
    block = re.search(r"```json\n(.*?)```", section, re.DOTALL)
    if not block:
        fail("no ```json block under ### World files")
    try:
        world = json.loads(block.group(1))
    except json.JSONDecodeError as error:
        fail(f"the README's world-file example is not JSON: {error}")

    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "example.world.json")
        with open(path, "w", encoding="utf-8") as file:
            file.write(block.group(1))
        command = [e for e in options.emulator if e] + [options.server, "--json", "--world", path]
        result = subprocess.run(command, input=b".show\n", capture_output=True)
    stdout = result.stdout.decode("utf-8", "replace")
    print(stdout + result.stderr.decode("utf-8", "replace"))
    if result.returncode != 0:
        fail(f"the server did not take the example as its world: exit {result.returncode}")
    events = [json.loads(line) for line in stdout.split("\n") if line.strip()]
    shown = [e for e in events if e.get("event") == "world"]
    if len(shown) != 1:
        fail(f".show gave {shown}")
    shown = {key: value for key, value in shown[0].items() if key != "event"}
    if shown != world:
        fail(f".show printed {json.dumps(shown)}, not the README's example {json.dumps(world)}")
    if events[-1] != {"event": "memory", "live_blocks": 0, "live_bytes": 0}:
        fail(f"the run ends with {events[-1]}")
    print("PASS: the README's world-file example loads, and .show prints it back")


if __name__ == "__main__":
    main()
