#!/usr/bin/env python3
"""Runs scalewash-server once and checks what it did.

  run_server.py --server EXE [--emulator ARG]... [--wrap ARG]... [--platform posix|windows]
                [--scenario FILE [--define NAME=VALUE]...]
                [--stdin SOURCE] [--exit N] [--expect SOURCE] [--stdout-has TEXT]...
                [--stderr-line REGEX] [--stderr-empty] [--copy NAME=SOURCE]... -- SERVER ARGS...

--scenario FILE one scenario, said whole in one file (below): the server runs with --json, its
                world and script, and its arguments, and its events are checked as --expect
                checks them.
--define N=V    in a scenario's arguments, {N} stands for V.
--expect SOURCE stdout must be exactly these JSON events, compared as JSON values, in order,
                the last being the memory event at 0 live blocks and bytes, with no fault event.
                Blank lines and lines starting with '#' are skipped, and a line starting with
                "posix: " or "windows: " counts only on that platform.
--stderr-line   stderr must be exactly one line, matching REGEX.
--stderr-empty  stderr must be empty (the server tells of faults and live blocks there).
--copy NAME=SOURCE copies SOURCE (a file, a folder or a section) into a fresh temporary folder
                as NAME (any letters), and a server argument "@NAME" becomes that copy's path.
--stdout-match  stdout must have a line matching REGEX.
--env NAME=VALUE  sets a variable of the server's environment.
--own-tmpdir    the server gets a fresh empty TMPDIR, which must be empty again when it ends.
--signal NAME   keeps standard input open, waits until the module has registered its command,
                sends the signal (INT, TERM, HUP) and then waits for the server to end.
--signal-early  with --signal and --own-tmpdir: sends the signal as soon as the server's
                temporary game folder appears in its TMPDIR, before the module is loaded.
--repeat N      runs the server N times, each run checked as one.
--read-stdout N reads N bytes of stdout, then closes it (as `| head -c N` does) and waits for
                the server to end; standard input is closed.
--stdout-lacks TEXT  stdout must not hold TEXT.
--stdout-printable   stdout must hold no control character but the line ending.

A SOURCE is a file, or one section of a scenario: "FILE.scenario#script".

A scenario file holds sections, each begun by a line that is only its name: [arguments] (the
server's arguments beside --json, --world and --script, shell-quoted, any number a line),
[world] (a world file), [script] (the input lines, byte for byte) and [expect] (the events). Only
[expect] is needed. Blank lines at the end of a section are not part of it. Lines before the first
section are blank or '#' comments saying what the scenario shows.

In expected events and in --stdout-has, the reply catalogue is named, not copied, as the server
prints it (scalewash-server --list-replies): {{kAimReply}} is the text of that reply,
{{Confirmation(Rexy)}} and {{SyntaxReply(/sdc)}} fill the "{}" of the replies with an argument
kConfirmationForm and kSyntaxReplyForm, and a value "{{kRed}}" is that colour.
"""
import argparse
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


SECTIONS = ("arguments", "world", "script", "expect")


def read_scenario(path):
    """The sections of a scenario file, each as the bytes of its lines."""
    with open(path, "rb") as file:
        lines = file.read().split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    sections = {}
    current = None
    for number, line in enumerate(lines, 1):
        name = line.decode("utf-8", errors="replace")
        if name.startswith("[") and name.endswith("]") and name[1:-1] in SECTIONS:
            current = name[1:-1]
            if current in sections:
                fail(f"{path}:{number}: a second [{current}] section")
            sections[current] = []
        elif current is None:
            if line.strip() and not line.startswith(b"#"):
                fail(f"{path}:{number}: text before the first section")
        else:
            sections[current].append(line)
    if "expect" not in sections:
        fail(f"{path}: no [expect] section")
    for body in sections.values():
        while body and not body[-1].strip():
            body.pop()
    return {name: b"".join(line + b"\n" for line in body) for name, body in sections.items()}


def source_bytes(source):
    """The bytes of a file, or of a section given as FILE.scenario#SECTION."""
    match = re.match(r"^(.*\.scenario)#(\w+)$", source)
    if not match:
        with open(source, "rb") as file:
            return file.read()
    sections = read_scenario(match.group(1))
    if match.group(2) not in sections:
        fail(f"{match.group(1)} has no [{match.group(2)}] section")
    return sections[match.group(2)]


def reply_catalogue(command):
    """The test side's reply catalogue as the server prints it (--list-replies): the texts of
    the replies without an argument and the forms of those with one, each by its name, and
    the colours by name."""
    result = subprocess.run(command + ["--list-replies"], capture_output=True, stdin=subprocess.DEVNULL)
    if result.returncode != 0:
        fail(f"--list-replies gave exit code {result.returncode}: "
             + result.stderr.decode("utf-8", errors="replace").strip())
    try:
        catalogue = json.loads(result.stdout)
        texts = {reply["name"]: reply["text"] for reply in catalogue["replies"] if not reply["takes_argument"]}
        forms = {reply["name"]: reply["text"] for reply in catalogue["replies"] if reply["takes_argument"]}
        colours = {colour["name"]: colour["colour"] for colour in catalogue["colours"]}
    except (ValueError, KeyError, TypeError) as error:
        fail(f"--list-replies printed no reply catalogue ({error!r}): {result.stdout[:200]!r}")
    if not texts or not forms or not colours:
        fail("--list-replies printed an empty reply catalogue")
    return texts, forms, colours


class Catalogue:
    """The reply catalogue, asked of the server the first time a placeholder needs it."""

    def __init__(self, command):
        self.command = command
        self.lists = None

    def get(self):
        if self.lists is None:
            self.lists = reply_catalogue(self.command)
        return self.lists


PLACEHOLDER = re.compile(r"\{\{(\w+)(?:\((.*?)\))?\}\}", re.DOTALL)


def with_replies(value, catalogue):
    """The value with every {{...}} of the reply catalogue in place."""
    if isinstance(value, list):
        return [with_replies(item, catalogue) for item in value]
    if isinstance(value, dict):
        return {key: with_replies(item, catalogue) for key, item in value.items()}
    if not isinstance(value, str) or "{{" not in value:
        return value
    texts, forms, colours = catalogue.get()
    whole = PLACEHOLDER.fullmatch(value)
    if whole and whole.group(2) is None and whole.group(1) in colours:
        return colours[whole.group(1)]

    def one(match):
        name, argument = match.group(1), match.group(2)
        if argument is None:
            text = texts.get(name)
        else:
            form = forms.get("k" + name + "Form")
            text = form.replace("{}", argument, 1) if form is not None else None
        if text is None:
            fail(f"{match.group(0)} names nothing in the reply catalogue (scalewash-server --list-replies)")
        return text

    return PLACEHOLDER.sub(one, value)


def expected_events(source, platform, catalogue):
    events = []
    for number, line in enumerate(source_bytes(source).decode("utf-8").splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        match = re.match(r"^(posix|windows): (.*)$", line)
        if match:
            if match.group(1) != platform:
                continue
            line = match.group(2)
        try:
            events.append(with_replies(json.loads(line), catalogue))
        except json.JSONDecodeError as error:
            fail(f"{source}:{number}: not JSON: {error}")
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
    # Unbuffered: communicate() reads the pipe itself, so whatever a buffered
    # readline had read ahead (the line after "registered") would be lost.
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=env, bufsize=0)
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


def run_and_signal_early(command, env, signal_number, tmpdir):
    """Starts the server with standard input held open and sends the signal the moment
    its temporary game folder is there: the first moments of a run."""
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=env)
    while not os.listdir(tmpdir) and process.poll() is None:
        pass  # as quick as it can look
    process.send_signal(signal_number)
    held_stdin, process.stdin = process.stdin, None
    try:
        out, errors = process.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        out, errors = process.communicate()
        fail("the server did not end within 60 s of the signal:\n" + out.decode("utf-8", "replace"))
    held_stdin.close()
    return subprocess.CompletedProcess(command, process.returncode, out, errors)


def run_and_close_stdout(command, env, count):
    """Reads `count` bytes of the server's stdout, closes it and waits for the server."""
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=env, bufsize=0)
    seen = b""
    while len(seen) < count:
        data = process.stdout.read(count - len(seen))
        if not data:
            break
        seen += data
    process.stdout.close()
    try:
        errors = process.stderr.read()
        process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        fail("the server did not end within 60 s of its stdout closing")
    return subprocess.CompletedProcess(command, process.returncode, seen, errors)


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
    parser.add_argument("--scenario")
    parser.add_argument("--define", action="append", default=[])
    parser.add_argument("--stdout-match", action="append", default=[])
    parser.add_argument("--env", action="append", default=[])
    parser.add_argument("--own-tmpdir", action="store_true")
    parser.add_argument("--signal", choices=["INT", "TERM", "HUP"])
    parser.add_argument("--signal-early", action="store_true")
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--read-stdout", type=int)
    parser.add_argument("--stdout-lacks", action="append", default=[])
    parser.add_argument("--stdout-printable", action="store_true")
    parser.add_argument("args", nargs="*")
    options = parser.parse_args()
    if options.signal_early and not (options.signal and options.own_tmpdir):
        fail("--signal-early needs --signal and --own-tmpdir")
    catalogue = Catalogue([e for e in options.emulator if e] + [options.server])
    for run in range(options.repeat):
        if options.repeat > 1:
            print(f"--- run {run + 1} of {options.repeat}")
        run_once(options, catalogue)
    print("PASS")


def run_once(options, catalogue):
    with tempfile.TemporaryDirectory() as scratch:
        copies = {}
        for spec in options.copy:
            name, _, source = spec.partition("=")
            target = os.path.join(scratch, name)
            if os.path.isdir(source):
                shutil.copytree(source, target)
            else:
                with open(target, "wb") as file:
                    file.write(source_bytes(source))
            copies["@" + name] = target
        args = list(options.args)
        expect = options.expect
        if options.scenario:
            sections = read_scenario(options.scenario)
            expect = options.scenario + "#expect"
            defines = dict(spec.partition("=")[::2] for spec in options.define)
            text = sections.get("arguments", b"").decode("utf-8")
            for name, value in defines.items():
                text = text.replace("{" + name + "}", value)
            if re.search(r"\{\w+\}", text):
                fail(f"{options.scenario}: an argument names no --define: {text.strip()}")
            args = ["--json"] + shlex.split(text, comments=True) + args
            for part, option, name in (("world", "--world", "scenario.world.json"),
                                       ("script", "--script", "scenario.script")):
                if part in sections:
                    path = os.path.join(scratch, name)
                    with open(path, "wb") as file:
                        file.write(sections[part])
                    args += [option, path]
        args = [copies.get(arg, arg) for arg in args]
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
        if options.signal and options.signal_early:
            result = run_and_signal_early(command, env, getattr(signal, "SIG" + options.signal), tmpdir)
        elif options.signal:
            result = run_and_signal(command, env, getattr(signal, "SIG" + options.signal))
        elif options.read_stdout is not None:
            result = run_and_close_stdout(command, env, options.read_stdout)
        else:
            feed = {"input": source_bytes(options.stdin)} if options.stdin else {"stdin": subprocess.DEVNULL}
            result = subprocess.run(command, capture_output=True, env=env, **feed)
        left = sorted(os.listdir(tmpdir)) if tmpdir else []
    stdout = result.stdout.decode("utf-8", errors="replace").replace("\r\n", "\n")
    stderr = result.stderr.decode("utf-8", errors="replace").replace("\r\n", "\n")
    sys.stdout.write("--- command: " + " ".join(command) + "\n--- stdout:\n" + stdout + "--- stderr:\n" + stderr)

    if left:
        fail(f"the server left {left} in its temporary directory")
    if result.returncode != options.exit:
        fail(f"exit code {result.returncode}, expected {options.exit}")
    if expect:
        actual = actual_events(stdout)
        compare(expected_events(expect, options.platform, catalogue), actual)
        check_balanced(actual)
    for text in options.stdout_has:
        text = with_replies(text, catalogue)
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
    for text in options.stdout_lacks:
        if text in stdout:
            fail(f"stdout holds {text!r}")
    if options.stdout_printable:
        for number, line in enumerate(stdout.split("\n"), 1):
            if re.search(r"[\x00-\x1f\x7f-\x9f]", line):
                fail(f"stdout line {number} holds a control character: {line!r}")


if __name__ == "__main__":
    main()
