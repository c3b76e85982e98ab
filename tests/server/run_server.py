#!/usr/bin/env python3
"""Runs scalewash-server once and checks what it did.

  run_server.py --server EXE [--emulator ARG]... [--wrap ARG]... [--platform posix|windows]
                [--stdin FILE] [--exit N] [--expect FILE] [--stdout-has TEXT]...
                [--stderr-line REGEX] [--stderr-empty] -- SERVER ARGS...

--expect FILE   stdout must be exactly these JSON events, compared as JSON values, in order,
                the last being the memory event at 0 live blocks and bytes, with no fault event.
                In FILE blank lines and lines starting with '#' are skipped, and a line
                starting with "posix: " or "windows: " counts only on that platform.
--stderr-line   stderr must be exactly one line, matching REGEX.
--stderr-empty  stderr must be empty (the server tells of faults and live blocks there).
--copy NAME=SRC copies the file or folder SRC into a fresh temporary folder as NAME (any
                letters), and a server argument "@NAME" becomes that copy's path.
--stdout-match  stdout must have a line matching REGEX.
--env NAME=VALUE  sets a variable of the server's environment.
--own-tmpdir    the server gets a fresh empty TMPDIR, which must be empty again when it ends.
--signal NAME   keeps standard input open, waits until the module has registered its command,
                sends the signal (INT, TERM, HUP) and then waits for the server to end.
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def expected_events(path, platform):
    events = []
    with open(path, encoding="utf-8") as file:
        for number, line in enumerate(file, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            match = re.match(r"^(posix|windows): (.*)$", line)
            if match:
                if match.group(1) != platform:
                    continue
                line = match.group(2)
            try:
                events.append(json.loads(line))
            except json.JSONDecodeError as error:
                fail(f"{path}:{number}: not JSON: {error}")
    return events


def actual_events(stdout):
    events = []
    for number, line in enumerate(stdout.splitlines(), 1):
        try:
            events.append(json.loads(line))
        except json.JSONDecodeError:
            fail(f"stdout line {number} is not a JSON event: {line!r}")
    return events


def check_balanced(events):
    faults = [e for e in events if e.get("event") == "fault"]
    if faults:
        fail("the stand-in host caught faults: " + "; ".join(e.get("text", "") for e in faults))
    if not events or events[-1].get("event") != "memory":
        fail("the last event is not the memory event")
    last = events[-1]
    if last.get("live_blocks") != 0 or last.get("live_bytes") != 0:
        fail(f"host-allocator blocks left live: {json.dumps(last)}")


def compare(expected, actual):
    for index in range(max(len(expected), len(actual))):
        want = expected[index] if index < len(expected) else None
        got = actual[index] if index < len(actual) else None
        if want != got:
            lines = [f"event {index + 1} differs",
                     f"  expected: {json.dumps(want, ensure_ascii=False)}",
                     f"  actual:   {json.dumps(got, ensure_ascii=False)}",
                     "whole actual stream:"]
            lines += ["  " + json.dumps(e, ensure_ascii=False) for e in actual]
            fail("\n".join(lines))


def run_and_signal(command, env, signal_number):
    """Starts the server with standard input held open, sends the signal once the
    command is registered (a line of stdout says so) and collects the rest."""
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=env)
    seen = b""
    while True:
        line = process.stdout.readline()
        if not line:
            break
        seen += line
        if b'"registered"' in line or b"command registered" in line:
            process.send_signal(signal_number)
            break
    # Standard input stays open until the server has ended: only the signal ends the run.
    held_stdin, process.stdin = process.stdin, None
    try:
        rest, errors = process.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        rest, errors = process.communicate()
        fail("the server did not end within 60 s of the signal:\n" + (seen + rest).decode("utf-8", "replace"))
    held_stdin.close()
    return subprocess.CompletedProcess(command, process.returncode, seen + rest, errors)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--emulator", action="append", default=[])
    parser.add_argument("--wrap", action="append", default=[])
    parser.add_argument("--platform", default="posix", choices=["posix", "windows"])
    parser.add_argument("--stdin")
    parser.add_argument("--exit", type=int, default=0)
    parser.add_argument("--expect")
    parser.add_argument("--stdout-has", action="append", default=[])
    parser.add_argument("--stderr-line")
    parser.add_argument("--stderr-empty", action="store_true")
    parser.add_argument("--copy", action="append", default=[])
    parser.add_argument("--stdout-match", action="append", default=[])
    parser.add_argument("--env", action="append", default=[])
    parser.add_argument("--own-tmpdir", action="store_true")
    parser.add_argument("--signal", choices=["INT", "TERM", "HUP"])
    parser.add_argument("args", nargs="*")
    options = parser.parse_args()

    with tempfile.TemporaryDirectory() as scratch:
        copies = {}
        for spec in options.copy:
            name, _, source = spec.partition("=")
            target = os.path.join(scratch, name)
            if os.path.isdir(source):
                shutil.copytree(source, target)
            else:
                shutil.copyfile(source, target)
            copies["@" + name] = target
        args = [copies.get(arg, arg) for arg in options.args]
        command = options.wrap + [e for e in options.emulator if e] + [options.server] + args
        env = dict(os.environ)
        for spec in options.env:
            name, _, value = spec.partition("=")
            env[name] = value
        tmpdir = None
        if options.own_tmpdir:
            tmpdir = os.path.join(scratch, "tmp")
            os.mkdir(tmpdir)
            env["TMPDIR"] = tmpdir
        if options.signal:
            result = run_and_signal(command, env, getattr(signal, "SIG" + options.signal))
        else:
            stdin = open(options.stdin, "rb") if options.stdin else subprocess.DEVNULL
            result = subprocess.run(command, stdin=stdin, capture_output=True, env=env)
        left = sorted(os.listdir(tmpdir)) if tmpdir else []
    stdout = result.stdout.decode("utf-8", errors="replace").replace("\r\n", "\n")
    stderr = result.stderr.decode("utf-8", errors="replace").replace("\r\n", "\n")
    sys.stdout.write("--- command: " + " ".join(command) + "\n--- stdout:\n" + stdout + "--- stderr:\n" + stderr)

    if left:
        fail(f"the server left {left} in its temporary directory")
    if result.returncode != options.exit:
        fail(f"exit code {result.returncode}, expected {options.exit}")
    if options.expect:
        actual = actual_events(stdout)
        compare(expected_events(options.expect, options.platform), actual)
        check_balanced(actual)
    for text in options.stdout_has:
        if text not in stdout:
            fail(f"stdout lacks {text!r}")
    for pattern in options.stdout_match:
        if not re.search(pattern, stdout, re.MULTILINE):
            fail(f"no stdout line matches {pattern!r}")
    if options.stderr_line is not None:
        lines = stderr.splitlines()
        if len(lines) != 1 or not re.search(options.stderr_line, lines[0]):
            fail(f"stderr should be one line matching {options.stderr_line!r}")
    if options.stderr_empty and stderr:
        fail("stderr should be empty")
    print("PASS")


if __name__ == "__main__":
    main()
