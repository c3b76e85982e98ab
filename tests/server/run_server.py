#!/usr/bin/env python3
"""Runs the server's cases, each said whole in one file (tests/server/README.md says how one reads).

  run_server.py --server EXE [--emulator ARG]... [--platform posix|windows] [--feature NAME]...
                [--define NAME=VALUE]... [--update [--accept-loss]] CASE...

Each CASE runs scalewash-server with its arguments and files, and its exit code, stdout and stderr
are checked as its sections say; it passes (exit 0), fails (exit 1, the run shown and "FAIL: why"),
is skipped (exit 77: a [requires] word does not hold), or is not a case (exit 2, one line naming
the file and line). With --update (or SCALEWASH_UPDATE_CASES=1 in the environment) each case's
expectations are rewritten from what the server did instead (the exact ones; the patterns stay
and are checked), and a diff of each file shown. A line that names a reply of the catalogue stays
as written where the run's reply is a text the catalogue does not hold (a note names the entry
and where its text is written; the case then fails). A case that would expect fewer replies or
colour sets than it does is not written but shown, and fails, unless --accept-loss
(SCALEWASH_UPDATE_CASES=accept-loss) says the loss is meant.

--platform   which lines prefixed "posix: " or "windows: " count; also a [requires] word.
--feature    one more word a [requires] section may name (e.g. valgrind).
--define     in arguments, [env] and [run], {NAME} stands for VALUE.

In expected lines the reply catalogue is named, not copied, as the server prints it
(scalewash-server --list-replies), by the names it prints: {{kAimReply}} is that text,
{{kConfirmationForm(Rexy)}} fills a reply that takes an argument, and a JSON value "{{kRed}}" is
that colour.
"""
import argparse
import contextlib
import ctypes
import difflib
import fcntl
import json
import os
import re
import select
import shlex
import signal
import subprocess
import sys
import tempfile

# The modules beside this one, read from the source tree, which a test leaves as it was.
sys.dont_write_bytecode = True
import reply_places  # noqa: E402

SKIPPED = 77


class NotACase(Exception):
    """A case file that cannot be read: FILE:LINE: why."""

    def __init__(self, path, line, message):
        super().__init__(f"{path}:{line}: {message}" if line else f"{path}: {message}")


class Failure(Exception):
    """A case whose run is not what it expects."""


def fail(message):
    raise Failure(message)


# ---- reading a case ------------------------------------------------------------------------
DATA_SECTIONS = ("config", "world", "script", "stdin")   # bytes, as they stand
DATA_FILES = {"config": "config.json", "world": "world.json", "script": "script.txt"}
RUN_SECTIONS = ("arguments", "env", "run", "exit", "stdout", "stderr", "stdout events",
                "stdout has", "stderr has", "stdout lacks", "stderr lacks")
TEXT_SECTIONS = ("requires",) + RUN_SECTIONS + ("runs",)
# A run's own lines add to the case's; these few a run may add to, the others it says alone.
SHARED_SECTIONS = ("arguments", "env", "run")
HEADER = re.compile(rb"^\[(file .+|[a-z]+(?: [a-z]+)*)\]$")
PLATFORMS = ("posix", "windows")


class Section:
    def __init__(self, name, header_line, prefix=b""):
        self.name = name
        self.header_line = header_line   # 1-based number of the [name] line (of the run, for a run's lines)
        self.lines = []                  # the body's lines, as bytes, trailing blank lines dropped
        self.numbers = []                # the 1-based number of each line in the file
        self.prefix = prefix             # what each line is written after in the file ("  stderr: " in a run)

    def add(self, number, line):
        self.lines.append(line)
        self.numbers.append(number)

    def data(self):
        return b"".join(line + b"\n" for line in self.lines)

    def text_lines(self):
        """(line number, text) of each line of the body."""
        return [(number, line.decode("utf-8")) for number, line in zip(self.numbers, self.lines)]


def read_case(path):
    """The sections of a case file by name; [file NAME] sections under "file NAME"."""
    with open(path, "rb") as file:
        lines = file.read().split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    sections, current = {}, None
    for number, line in enumerate(lines, 1):
        header = HEADER.match(line.rstrip(b"\r"))
        if header:
            name = header.group(1).decode("utf-8", errors="replace")
            if not name.startswith("file ") and name not in DATA_SECTIONS + TEXT_SECTIONS:
                raise NotACase(path, number, f"[{name}] is no section (sections: "
                               + ", ".join(f"[{n}]" for n in DATA_SECTIONS + TEXT_SECTIONS) + ", [file NAME])")
            if name.startswith("file "):
                target = name[len("file "):]
                parts = target.replace("\\", "/").split("/")
                if os.path.isabs(target) or any(part in ("", ".", "..") for part in parts):
                    raise NotACase(path, number, f"[file {target}]: the name must stay inside the case's folder")
                if target in DATA_FILES.values():
                    raise NotACase(path, number, f"[file {target}]: that file is the [{name}] section's")
            if name in sections:
                raise NotACase(path, number, f"a second [{name}] section (the first is at line "
                               f"{sections[name].header_line})")
            current = sections[name] = Section(name, number)
        elif current is None:
            if line.strip() and not line.startswith(b"#"):
                raise NotACase(path, number, "text before the first section (only '#' comments may stand there)")
        else:
            current.add(number, line)
    if not sections:
        raise NotACase(path, 0, "no section at all")
    for section in sections.values():
        while section.lines and not section.lines[-1].strip():
            section.lines.pop()
            section.numbers.pop()
        if section.name in TEXT_SECTIONS:
            for index, line in enumerate(section.lines):
                try:
                    line.decode("utf-8")
                except UnicodeDecodeError:
                    raise NotACase(path, section.numbers[index], "is not UTF-8 text") from None
    both_stdouts(path, sections)
    return sections


def both_stdouts(path, sections):
    if "stdout" in sections and "stdout events" in sections:
        raise NotACase(path, sections["stdout events"].header_line, "[stdout] and [stdout events] both say what stdout is")


class Run:
    """One run of a case's table ([runs]): its name, the platform it is for (None: both), its own
    lines by section, and the file's line after its last."""

    def __init__(self, name, number, platform):
        self.name, self.number, self.platform = name, number, platform
        self.sections = {}
        self.end = number


RUN_NAME = re.compile(r"(?:(posix|windows): )?([A-Za-z0-9_]+)")
RUN_LINE = re.compile(r"  ([a-z]+(?: [a-z]+)?):(?: (.*))?")


def read_runs(path, sections):
    """The runs of the case's [runs] table by name, in order; None for a case of one run.

    A run is a line that is its name (`posix: NAME` or `windows: NAME`: a run on that platform
    only), then its own lines, each indented by two spaces and begun by the section it adds to
    ("  arguments: --bogus", "  stderr: re: ^..."). Blank and '#' lines are comments."""
    if "runs" not in sections:
        return None
    runs, current, last = {}, None, None
    for number, text in sections["runs"].text_lines():
        if not text.strip() or text.lstrip().startswith("#"):
            continue
        if not text.startswith(" "):
            named = RUN_NAME.fullmatch(text)
            if not named:
                raise NotACase(path, number, f"[runs] {text!r}: a run begins with a line that is its name "
                               "(letters, digits, _), or 'posix: NAME' or 'windows: NAME'")
            if named.group(2) in runs:
                raise NotACase(path, number, f"a second run {named.group(2)} (the first is at line "
                               f"{runs[named.group(2)].number})")
            current = runs[named.group(2)] = Run(named.group(2), number, named.group(1))
            last = None
            continue
        line = RUN_LINE.fullmatch(text)
        if current is None or not line or line.group(1) not in RUN_SECTIONS:
            raise NotACase(path, number, f"[runs] {text!r}: a run's line is '  SECTION: TEXT' below the run's "
                           "name (sections: " + ", ".join(RUN_SECTIONS) + ")")
        name = line.group(1)
        if name in current.sections and name != last:
            raise NotACase(path, number, f"the run {current.name} says {name} again, apart from its first "
                           f"{name} line (line {current.sections[name].numbers[0]}): keep a section's lines together")
        section = current.sections.setdefault(name, Section(name, current.number, f"  {name}: ".encode()))
        section.add(number, (line.group(2) or "").encode("utf-8"))
        current.end, last = number, name
    if not runs:
        raise NotACase(path, sections["runs"].header_line, "[runs] names no run")
    return runs


def with_run(path, sections, runs, name):
    """The sections of one run of the table: the case's, and the run's own lines added."""
    if name not in runs:
        raise NotACase(path, sections["runs"].header_line, f"no run {name} (runs: {', '.join(runs)})")
    merged = dict(sections)
    for section_name, own in runs[name].sections.items():
        shared = sections.get(section_name)
        if shared is None:
            merged[section_name] = own
        elif section_name in SHARED_SECTIONS:
            both = merged[section_name] = Section(section_name, shared.header_line)
            for number, line in zip(shared.numbers + own.numbers, shared.lines + own.lines):
                both.add(number, line)
        else:
            raise NotACase(path, own.numbers[0], f"the run {name} says [{section_name}], which the case says for "
                           f"every run (line {shared.header_line}): say it in one place")
    both_stdouts(path, merged)
    return merged


def reply_catalogue(command):
    """The test side's reply catalogue as the server prints it (--list-replies): every reply's
    text (the form, "{}" where its argument goes, for one that takes an argument) by its name,
    and the colours by name."""
    result = subprocess.run(command + ["--list-replies"], capture_output=True, stdin=subprocess.DEVNULL)
    if result.returncode != 0:
        fail(f"--list-replies gave exit code {result.returncode}: "
             + result.stderr.decode("utf-8", errors="replace").strip())
    try:
        catalogue = json.loads(result.stdout)
        texts = {reply["name"]: reply["text"] for reply in catalogue["replies"]}
        forms = {reply["name"] for reply in catalogue["replies"] if reply["takes_argument"] is True}
        colours = {colour["name"]: colour["colour"] for colour in catalogue["colours"]}
    except (ValueError, KeyError, TypeError) as error:
        fail(f"--list-replies printed no reply catalogue ({error!r}): {result.stdout[:200]!r}")
    if not texts or not forms or not colours:
        fail("--list-replies printed an empty reply catalogue")
    if any(texts[name].count("{}") != 1 for name in forms):
        fail("--list-replies printed a reply that takes an argument with no single {} for it")
    return texts, forms, colours


class Catalogue:
    """The reply catalogue, asked of the server the first time a case needs it: get() gives the
    texts and the colours by name, forms() the names of the replies that take an argument."""

    def __init__(self, command):
        self.command = command
        self.lists = None

    def get(self):
        if self.lists is None:
            self.lists = reply_catalogue(self.command)
        return self.lists[0], self.lists[2]

    def forms(self):
        self.get()
        return self.lists[1]

    def holds(self, text):
        """Whether the text is one of the catalogue's replies (one that takes an argument, with any)."""
        texts, _ = self.get()
        for name, entry in texts.items():
            if name in self.forms():
                before, after = entry.split("{}", 1)
                if text.startswith(before) and text.endswith(after) and len(text) >= len(before) + len(after):
                    return True
            elif entry == text:
                return True
        return False


PLACEHOLDER = re.compile(r"\{\{(\w+)(?:\((.*?)\))?\}\}", re.DOTALL)


def with_replies(value, catalogue):
    """The value with every {{...}} of the reply catalogue in place."""
    if isinstance(value, list):
        return [with_replies(item, catalogue) for item in value]
    if isinstance(value, dict):
        return {key: with_replies(item, catalogue) for key, item in value.items()}
    if not isinstance(value, str) or "{{" not in value:
        return value
    texts, colours = catalogue.get()
    whole = PLACEHOLDER.fullmatch(value)
    if whole and whole.group(2) is None and whole.group(1) in colours:
        return colours[whole.group(1)]

    def one(match):
        name, argument = match.group(1), match.group(2)
        if name not in texts:
            fail(f"{match.group(0)} names nothing in the reply catalogue (scalewash-server --list-replies)")
        if (argument is not None) != (name in catalogue.forms()):
            fail(f"{match.group(0)}: {name} " + ("takes an argument: {{" + name + "(ARGUMENT)}}"
                                                  if argument is None else "takes no argument: {{" + name + "}}"))
        return texts[name] if argument is None else texts[name].replace("{}", argument, 1)

    return PLACEHOLDER.sub(one, value)


class Pattern:
    """One expected line: the whole line as written (reply names and defines filled), or "re: REGEX"
    searched for in the line."""

    def __init__(self, path, number, text, catalogue, defines):
        self.number, self.text = number, text
        if text.startswith("re: "):
            try:
                self.regex = re.compile(text[len("re: "):])
            except re.error as error:
                raise NotACase(path, number, f"not a regular expression: {error}") from None
            self.literal = None
        else:
            self.regex = None
            text = re.sub(r"\{(\w+)\}", lambda m: defines.get(m.group(1), m.group(0)), text)
            self.literal = replies_in(text, catalogue, path, number)

    def matches(self, line):
        return self.regex.search(line) is not None if self.regex else line == self.literal

    def __str__(self):
        return self.text


def replies_in(value, catalogue, path, number):
    try:
        return with_replies(value, catalogue)
    except Failure as error:
        raise NotACase(path, number, str(error)) from None


class Case:
    """A case file read and checked: what to run and what to expect, for one platform."""

    def __init__(self, path, options, catalogue, run=None):
        self.path = path
        self.sections = read_case(path)
        self.runs = read_runs(path, self.sections)
        self.run_name = run
        if self.runs is not None:
            self.sections = with_run(path, self.sections, self.runs, run)
        elif run is not None:
            raise NotACase(path, 0, f"no run {run}: the case holds no table of runs ([runs])")
        self.platform = options.platform
        self.defines = dict(spec.partition("=")[::2] for spec in options.define)
        self.catalogue = catalogue
        self.missing = [word for _, word in self.words("requires")
                        if word not in {options.platform} | set(options.feature)]
        for number, word in self.words("requires"):
            if word not in PLATFORMS + KNOWN_FEATURES:
                raise NotACase(path, number, f"[requires] {word}: not a platform ({', '.join(PLATFORMS)}) "
                               f"nor a feature ({', '.join(KNOWN_FEATURES)})")
        own = self.runs[run].platform if self.runs is not None else None
        if own is not None and own != options.platform:
            self.missing.append(own)
        if self.missing:
            return   # skipped: what it names may not be defined here ({valgrind})
        self.args = []
        for number, text in self.lines("arguments"):
            try:
                self.args += shlex.split(self.defined(text, number), comments=True)
            except ValueError as error:
                raise NotACase(path, number, f"the arguments cannot be split as a shell would: {error}") from None
        self.env = {}
        for number, text in self.lines("env"):
            name, equals, value = text.partition("=")
            if not equals or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name):
                raise NotACase(path, number, f"[env] wants NAME=VALUE, not {text!r}")
            self.env[name] = self.defined(value, number)
        self.run = {"signal": None, "early": False, "opened": None, "repeat": 1, "read": None, "wrap": []}
        for number, text in self.lines("run"):
            self.read_run(number, self.defined(text, number))
        exits = self.lines("exit")
        self.exit = 0
        if exits:
            if len(exits) != 1 or not re.fullmatch(r"-?\d+", exits[0][1].strip()):
                raise NotACase(path, exits[0][0], "[exit] holds one whole number, the exit code")
            self.exit = int(exits[0][1])
        self.expect = {}
        for name in ("stdout", "stderr", "stdout has", "stderr has", "stdout lacks", "stderr lacks"):
            if name in self.sections:
                exact = name in ("stdout", "stderr")
                self.expect[name] = [Pattern(path, number, text, catalogue, self.defines)
                                     for number, text in self.lines(name, keep_comments=exact)]
        self.events = None
        self.event_texts = {}   # line number: the event as the case writes it, reply names unfilled
        if "stdout events" in self.sections:
            self.events = []
            for number, text in self.lines("stdout events"):
                try:
                    value = json.loads(text)
                except json.JSONDecodeError as error:
                    raise NotACase(path, number, f"not a JSON event: {error}") from None
                self.events.append((number, replies_in(value, catalogue, path, number)))
                self.event_texts[number] = text

    def lines(self, name, keep_comments=False):
        """(number, text) of the section's lines for this platform, "posix: "/"windows: " taken
        off; blank and '#' lines skipped unless keep_comments."""
        if name not in self.sections:
            return []
        kept = []
        for number, text in self.sections[name].text_lines():
            if not keep_comments and (not text.strip() or text.lstrip().startswith("#")):
                continue
            prefix = re.match(r"^(posix|windows): ", text)
            if prefix:
                if prefix.group(1) != self.platform:
                    continue
                text = text[prefix.end():]
            kept.append((number, text))
        return kept

    def words(self, name):
        return [(number, word) for number, text in self.lines(name) for word in text.split()]

    def defined(self, text, number):
        def one(match):
            if match.group(1) not in self.defines:
                raise NotACase(self.path, number, f"{{{match.group(1)}}} names nothing (defined: "
                               + ", ".join("{" + name + "}" for name in sorted(self.defines)) + ")")
            return self.defines[match.group(1)]
        return re.sub(r"\{(\w+)\}", one, text)

    def read_run(self, number, text):
        words = text.split()
        if words[:1] == ["signal"] and len(words) in (2, 3) and words[1] in ("INT", "TERM", "HUP", "QUIT") \
                and words[2:] in ([], ["early"]):
            self.run["signal"], self.run["early"] = words[1], words[2:] == ["early"]
        elif words[:1] == ["signal"] and len(words) == 6 and words[1] in ("INT", "TERM", "HUP", "QUIT") \
                and words[2] == "once" and words[4:] == ["is", "open"]:
            self.run["signal"], self.run["opened"] = words[1], words[3]
        elif len(words) == 2 and words[0] == "repeat" and words[1].isdigit() and int(words[1]) > 0:
            self.run["repeat"] = int(words[1])
        elif len(words) == 5 and words[0] == "close" and words[1:3] == ["stdout", "after"] \
                and words[3].isdigit() and words[4] == "bytes":
            self.run["read"] = int(words[3])
        elif words[:1] == ["wrap"] and len(words) > 1:
            self.run["wrap"] = shlex.split(text)[1:]
        else:
            raise NotACase(self.path, number, f"[run] {text!r}: not one of: signal INT|TERM|HUP|QUIT [early], "
                           "signal INT|TERM|HUP|QUIT once FILE is open, "
                           "repeat N, close stdout after N bytes, wrap COMMAND...")

    def files(self):
        """(name, bytes) of each file the case makes in its folder."""
        made = [(DATA_FILES[name], self.sections[name].data()) for name in DATA_FILES if name in self.sections]
        made += [(name[len("file "):], section.data()) for name, section in self.sections.items()
                 if name.startswith("file ")]
        return made


KNOWN_FEATURES = ("valgrind",)


# ---- running one ---------------------------------------------------------------------------
def run_case(case, options):
    """Runs the server as the case says: (exit code, stdout, stderr), the output's line ends
    made "\\n"; the run is shown on stdout."""
    with tempfile.TemporaryDirectory() as scratch:
        folder = os.path.join(scratch, "case")
        os.mkdir(folder)
        for name, data in case.files():
            target = os.path.join(folder, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as file:
                file.write(data)

        def placed(text):
            return os.path.join(folder, text[1:]) if text.startswith("@") else text

        args = [placed(arg) for arg in case.args]
        command = case.run["wrap"] + [e for e in options.emulator if e] + [options.server] + args
        env = dict(os.environ)
        # A fresh temporary directory, which must be empty again at the end (Windows reads no TMPDIR).
        tmpdir = None
        if case.platform == "posix" and "TMPDIR" not in case.env:
            tmpdir = os.path.join(scratch, "tmp")
            os.mkdir(tmpdir)
            env["TMPDIR"] = tmpdir
        env.update({name: placed(value) for name, value in case.env.items()})
        if case.run["early"]:
            if tmpdir is None:
                raise NotACase(case.path, case.sections["run"].header_line,
                               "signal ... early watches the run's own TMPDIR: only on posix, without [env] TMPDIR")
            result = run_and_signal_early(command, env, getattr(signal, "SIG" + case.run["signal"]), tmpdir)
        elif case.run["opened"]:
            if case.platform != "posix":
                raise NotACase(case.path, case.sections["run"].header_line,
                               "signal ... once FILE is open watches the server's open files: only on posix")
            result = run_and_signal_once_open(command, env, getattr(signal, "SIG" + case.run["signal"]),
                                              placed(case.run["opened"]))
        elif case.run["signal"]:
            result = run_and_signal(command, env, getattr(signal, "SIG" + case.run["signal"]))
        elif case.run["read"] is not None:
            result = run_and_close_stdout(command, env, case.run["read"])
        else:
            feed = {"input": case.sections["stdin"].data()} if "stdin" in case.sections else {"stdin": subprocess.DEVNULL}
            result = subprocess.run(command, capture_output=True, env=env, **feed)
        left = sorted(os.listdir(tmpdir)) if tmpdir else []
    stdout = result.stdout.decode("utf-8", errors="replace").replace("\r\n", "\n")
    stderr = result.stderr.decode("utf-8", errors="replace").replace("\r\n", "\n")
    sys.stdout.write("--- command: " + " ".join(command) + f"\n--- exit {result.returncode}\n--- stdout:\n"
                     + stdout + "--- stderr:\n" + stderr)
    if left:
        fail(f"the server left {left} in its temporary directory")
    return result.returncode, stdout, stderr


def output_lines(text):
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def check(case, code, stdout, stderr):
    """Fails (Failure) where the run is not what the case expects."""
    if code != case.exit:
        fail(f"exit code {code}, expected {case.exit}")
    outputs = {"stdout": output_lines(stdout), "stderr": output_lines(stderr)}
    if case.events is not None:
        compare_events(case, actual_events(stdout))
    if "stderr" not in case.expect and "stderr has" not in case.expect and stderr:
        fail("stderr should be empty (the case has no [stderr] section)")
    for name, patterns in case.expect.items():
        stream, _, mode = name.partition(" ")
        lines = outputs[stream]
        if mode == "":
            if len(lines) != len(patterns) or not all(p.matches(line) for p, line in zip(patterns, lines)):
                wrong = next((i for i, (p, line) in enumerate(zip(patterns, lines)) if not p.matches(line)),
                             min(len(lines), len(patterns)))
                want = str(patterns[wrong]) if wrong < len(patterns) else "(no more lines)"
                got = repr(lines[wrong]) if wrong < len(lines) else "(no more lines)"
                note = reply_note(case, patterns[wrong] if wrong < len(patterns) else None, lines[wrong:wrong + 1])
                fail(f"{stream} line {wrong + 1} differs: expected {want} (line {patterns[wrong].number if wrong < len(patterns) else '-'}"
                     f" of the case), got {got}" + note + "\n" + line_diff(patterns, lines))
        elif mode == "has":
            at = 0
            for pattern in patterns:
                while at < len(lines) and not pattern.matches(lines[at]):
                    at += 1
                if at == len(lines):
                    fail(f"{stream} has no line {pattern} (line {pattern.number} of the case) after the lines "
                         "the ones before it matched" + reply_note(case, pattern, lines))
                at += 1
        else:
            for pattern in patterns:
                for number, line in enumerate(lines, 1):
                    if pattern.matches(line):
                        fail(f"{stream} line {number} is {pattern} (line {pattern.number} of the case): {line!r}")


def reply_note(case, pattern, lines):
    """For an expected line that names a reply of the catalogue: which, what the first of the
    run's lines that is the same line but for the reply shows in its place, and where the
    reply's text is written."""
    if pattern is None or pattern.regex or "{{" not in pattern.text:
        return ""
    texts, _ = case.catalogue.get()
    shown = None
    # The line as expected but for the names: what stands where the reply's text should.
    frame = "(.*)".join(re.escape(part) for part in PLACEHOLDER.split(pattern.text)[::3])
    for line in lines:
        same = re.fullmatch(frame, line)
        if same and same.groups():
            shown = same.group(1)
            break
    note = reply_places.expected_reply(pattern.text, shown, texts, case.defines.get("source"))
    return f"\n{note}" if note else ""


def line_diff(patterns, lines):
    """The expected lines (as the case writes them) against the run's, as a unified diff."""
    expected = [p.literal if p.literal is not None else str(p) for p in patterns]
    return "".join(difflib.unified_diff([x + "\n" for x in expected], [x + "\n" for x in lines],
                                        "expected", "actual", n=2))


def actual_events(stdout):
    events = []
    for number, line in enumerate(stdout.splitlines(), 1):
        try:
            events.append(json.loads(line))
        except json.JSONDecodeError:
            fail(f"stdout line {number} is not a JSON event: {line!r}")
    return events


def compare_events(case, actual):
    expected = [value for _, value in case.events]
    for index in range(max(len(expected), len(actual))):
        want = expected[index] if index < len(expected) else None
        got = actual[index] if index < len(actual) else None
        if want != got:
            where = f" (line {case.events[index][0]} of the case)" if index < len(expected) else ""
            lines = [f"event {index + 1} differs{where}",
                     f"  expected: {json.dumps(want, ensure_ascii=False)}",
                     f"  actual:   {json.dumps(got, ensure_ascii=False)}"]
            note = event_reply_note(case, index, got)
            if note:
                lines.append(note)
            lines.append("the expected events against the run's:")
            lines += difflib.unified_diff([json.dumps(e, ensure_ascii=False) for e in expected],
                                          [json.dumps(e, ensure_ascii=False) for e in actual],
                                          "expected", "actual", n=2, lineterm="")
            fail("\n".join(lines))
    check_balanced(actual)


def event_reply_note(case, index, got):
    """For a reply event that differs: the entry the case names there, or the nearest entry to a
    reply the catalogue does not hold, and where its text is written."""
    texts, _ = case.catalogue.get()
    source = case.defines.get("source")
    raw = case.event_texts.get(case.events[index][0]) if index < len(case.events) else None
    got_text = got.get("text") if isinstance(got, dict) and got.get("event") == "reply" else None
    if raw is not None and got_text is not None:
        try:
            named = json.loads(raw).get("text")
        except (ValueError, AttributeError):
            named = None
        if isinstance(named, str) and "{{" in named:
            return reply_places.expected_reply(named, got_text, texts, source)
    if isinstance(got_text, str) and not case.catalogue.holds(got_text):
        return reply_places.unknown_reply(got_text, texts, source)
    return None


def check_balanced(events):
    faults = [e for e in events if e.get("event") == "fault"]
    if faults:
        fail("the stand-in host caught faults: " + "; ".join(e.get("text", "") for e in faults))
    if not events or events[-1].get("event") != "memory":
        fail("the last event is not the memory event")
    last = events[-1]
    if last.get("live_blocks") != 0 or last.get("live_bytes") != 0:
        fail(f"host-allocator blocks left live: {json.dumps(last)}")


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
    return ended_after_signal(command, process, seen)


def ended_after_signal(command, process, seen):
    """Waits for a signalled server to end, its standard input held open until then (only the
    signal ends the run); `seen` is what was read of its stdout already."""
    held_stdin, process.stdin = process.stdin, None
    try:
        rest, errors = process.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        rest, errors = process.communicate()
        fail("the server did not end within 60 s of the signal:\n" + (seen + rest).decode("utf-8", "replace"))
    held_stdin.close()
    return subprocess.CompletedProcess(command, process.returncode, seen + rest, errors)


class Watch:
    """Linux's inotify on one path: wait() sleeps until something happens to it (mask: IN_CREATE, a
    file made in the folder; IN_OPEN, the file opened) or the timeout passes, so that a run can be
    signalled the moment it reaches a point, without a loop that spins while it waits."""
    IN_OPEN, IN_CREATE = 0x20, 0x100

    def __init__(self, path, mask):
        libc = ctypes.CDLL(None, use_errno=True)
        if not hasattr(libc, "inotify_init1"):
            fail("this system has no inotify, which a run signalled at a moment of its own needs")
        self.fd = libc.inotify_init1(os.O_CLOEXEC)
        if self.fd < 0:
            fail(f"inotify: {os.strerror(ctypes.get_errno())}")
        if libc.inotify_add_watch(self.fd, os.fsencode(path), mask) < 0:
            error = ctypes.get_errno()
            os.close(self.fd)
            fail(f"inotify cannot watch {path}: {os.strerror(error)}")

    def wait(self, seconds):
        """True when something happened."""
        if select.select([self.fd], [], [], seconds)[0]:
            os.read(self.fd, 65536)
            return True
        return False

    def __enter__(self):
        return self

    def __exit__(self, *_):
        os.close(self.fd)


def run_and_signal_early(command, env, signal_number, tmpdir):
    """Starts the server with standard input held open and sends the signal the moment
    its temporary game folder is there: the first moments of a run."""
    with Watch(tmpdir, Watch.IN_CREATE) as watch:
        process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=env)
        while not os.listdir(tmpdir) and process.poll() is None:
            watch.wait(0.1)   # the timeout only to see the server end first
    process.send_signal(signal_number)
    return ended_after_signal(command, process, b"")


def holds_open(pid, path):
    """Whether the process has the file open (Linux's /proc)."""
    folder = f"/proc/{pid}/fd"
    try:
        names = os.listdir(folder)
    except OSError:
        return False
    for name in names:
        try:
            if os.path.samefile(os.readlink(os.path.join(folder, name)), path):
                return True
        except OSError:
            continue
    return False


def run_and_signal_once_open(command, env, signal_number, path):
    """Starts the server with standard input held open and sends the signal once it holds the
    file open (other readers of the file only wake the watch)."""
    with Watch(path, Watch.IN_OPEN) as watch:
        process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=env)
        woke = False
        while not holds_open(process.pid, path) and process.poll() is None:
            # The open is told a moment before the process holds the file: then look again soon.
            woke = watch.wait(0.002 if woke else 0.1) or woke
    if process.poll() is None:
        process.send_signal(signal_number)
    return ended_after_signal(command, process, b"")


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


# ---- --update ------------------------------------------------------------------------------
def catalogue_names(value, catalogue):
    """A reply event's text and colour named from the catalogue where they are one of its entries."""
    if not isinstance(value, dict) or value.get("event") != "reply":
        return value
    texts, colours = catalogue.get()
    value = dict(value)
    for name, colour in colours.items():
        if value.get("colour") == colour:
            value["colour"] = "{{" + name + "}}"
            break
    text = value.get("text")
    if isinstance(text, str):
        plain = [name for name, entry in texts.items() if entry == text and name not in catalogue.forms()]
        if plain:
            value["text"] = "{{" + plain[0] + "}}"
            return value
        for name, entry in texts.items():
            if name in catalogue.forms():
                before, after = entry.split("{}")
                if text.startswith(before) and text.endswith(after) and len(text) >= len(before) + len(after):
                    value["text"] = "{{" + name + "(" + text[len(before):len(text) - len(after)] + ")}}"
                    break
    return value


def event_line(value):
    """An event as the case files write one: compact JSON, with no control character left raw."""
    text = json.dumps(value, ensure_ascii=False, separators=(",", ":"))
    return re.sub(r"[\x7f-\x9f\u2028\u2029\ufeff]", lambda m: "\\u%04x" % ord(m.group(0)), text)


def realigned(case, name, actual_keys, actual_lines, key_of, skip_comments, kept_name=None):
    """The section's body with its lines for this platform made the actual ones: a line whose
    value is still there stays as written (comments, names of replies, the other platform's
    lines too); the others go, and the new ones come where the old ones stood. Where a line
    that names a reply of the catalogue gives way to one whose reply is the same but for a text
    the catalogue does not hold, kept_name(number, text, actual index) gives a note and the line
    stays as written."""
    body = case.sections[name].text_lines()
    active = []   # (index in body, prefix, key)
    for index, (number, text) in enumerate(body):
        if skip_comments and (not text.strip() or text.lstrip().startswith("#")):
            continue
        prefix = re.match(r"^(posix|windows): ", text)
        if prefix and prefix.group(1) != case.platform:
            continue
        active.append((index, prefix.group(0) if prefix else "", key_of(number, text[prefix.end():] if prefix else text)))
    matcher = difflib.SequenceMatcher(None, [key for _, _, key in active], actual_keys, autojunk=False)
    keep, inserts, notes = set(), {}, []
    for tag, i1, i2, j1, j2 in matcher.get_opcodes():
        if tag == "equal":
            keep.update(range(i1, i2))
            continue
        prefixes = {prefix for _, prefix, _ in active[i1:i2]}
        prefix = prefixes.pop() if len(prefixes) == 1 else ""
        lines = [prefix + line for line in actual_lines[j1:j2]]
        for k in range(min(i2 - i1, j2 - j1)) if kept_name else ():
            index, old_prefix, _ = active[i1 + k]
            number, text = body[index]
            note = kept_name(number, text[len(old_prefix):], j1 + k)
            if note:
                lines[k] = text
                notes.append(note)
        inserts.setdefault(i1, []).extend(lines)
    out = []
    where = {index: k for k, (index, _, _) in enumerate(active)}
    last = active[-1][0] if active else len(body) - 1
    for index, (_, text) in enumerate(body):
        k = where.get(index)
        if k is not None:
            out += inserts.get(k, [])
            if k in keep:
                out.append(text)
        else:
            out.append(text)
        if index == last:
            out += inserts.get(len(active), [])
    if not body:
        out += inserts.get(0, [])
    return out, notes


REPLY_LINE = re.compile(r"^  to .+ \((\w+)\): ")
COLOUR_SET_LINE = re.compile(r"^  .+: region -?\d+ set to colour -?\d+$")


def plugin_events(events=None, lines=None):
    """How many replies and colour sets: of JSON events, or of lines of the text output."""
    if events is not None:
        return {kind: sum(1 for e in events if isinstance(e, dict) and e.get("event") == event)
                for kind, event in (("replies", "reply"), ("colour sets", "colour_set"))}
    return {"replies": sum(1 for line in lines if REPLY_LINE.match(line)),
            "colour sets": sum(1 for line in lines if COLOUR_SET_LINE.match(line))}


def kept_reply_name(case, actual_value):
    """A kept_name for realigned: a line that names a reply of the catalogue stays as written
    where the run's line is the same but for a reply text (or colour) the catalogue does not
    hold; the note names the entry the case names and where its text is written."""
    source = case.defines.get("source")

    def note(number, written, what):
        texts, _ = case.catalogue.get()
        entry = reply_places.expected_reply(written, what, texts, source)
        return (f"line {number}: the run's reply {what!r} is no entry of the test catalogue; kept "
                f"{written!r} as written, and the case fails until the catalogues agree: {entry or ''}").rstrip(": ")

    def events(number, text, index):
        try:
            raw, value = json.loads(text), actual_value(index)
        except json.JSONDecodeError:
            return None
        if not isinstance(raw, dict) or not isinstance(value, dict) or set(raw) != set(value):
            return None
        try:
            resolved = with_replies(raw, case.catalogue)
        except Failure:
            return None
        texts, colours = case.catalogue.get()
        differ = [key for key in raw if resolved[key] != value[key]]
        if not differ or raw.get("event") != "reply":
            return None
        for key in differ:
            if not (isinstance(raw[key], str) and "{{" in raw[key]):
                return None
            if key == "text" and (not isinstance(value[key], str) or case.catalogue.holds(value[key])):
                return None
            if key == "colour" and value[key] in colours.values():
                return None
            if key not in ("text", "colour"):
                return None
        shown = value["text"] if "text" in differ else f"{raw['text']} in the colour {value['colour']}"
        return note(number, raw["text"] if "text" in differ else raw["colour"], shown)

    def text_lines(number, text, index):
        if "{{" not in text:
            return None
        frame = "(.*)".join(re.escape(part) for part in PLACEHOLDER.split(text)[::3])
        same = re.fullmatch(frame, actual_value(index))
        texts, _ = case.catalogue.get()
        if not same or not same.groups() or case.catalogue.holds(same.group(1)):
            return None
        return note(number, text, same.group(1))

    return events, text_lines


def literal_reply(line, is_event, catalogue):
    """The text of a reply the line expects as plain text where the catalogue holds no such
    entry; None for any other line."""
    line = re.sub(r"^(posix|windows): ", "", line)
    if is_event:
        try:
            value = json.loads(line)
        except json.JSONDecodeError:
            return None
        text = value.get("text") if isinstance(value, dict) and value.get("event") == "reply" else None
    else:
        reply = REPLY_LINE.match(line)
        text = line[reply.end():] if reply else None
    if not isinstance(text, str) or "{{" in text:
        return None
    return None if catalogue.holds(text) else text


def update(case, code, stdout, stderr, accept_loss=False):
    """Rewrites the case's exact expectations from this run; returns the problems left. A case
    that would expect fewer replies or colour sets than it does is not written (a Failure)
    unless accept_loss."""
    notes, bodies, added = [], {}, []
    before, after = {"replies": 0, "colour sets": 0}, {"replies": 0, "colour sets": 0}
    if code != case.exit:
        if "exit" not in case.sections:
            added.append(("exit", [str(code)]))
        elif any(re.match(r"^(posix|windows): ", text) for _, text in case.sections["exit"].text_lines()):
            notes.append(f"the exit code is {code}, and [exit] names platforms: not rewritten")
        else:
            bodies["exit"] = [str(code)]
    if case.events is not None:
        events = actual_events(stdout)
        check_balanced(events)

        def event_key(number, text):
            try:
                return json.dumps(with_replies(json.loads(text), case.catalogue), sort_keys=True)
            except (json.JSONDecodeError, Failure):
                return None
        kept_event, _ = kept_reply_name(case, lambda index: events[index])
        bodies["stdout events"], kept = realigned(
            case, "stdout events", [json.dumps(e, sort_keys=True) for e in events],
            [event_line(catalogue_names(e, case.catalogue)) for e in events], event_key, True, kept_event)
        notes += kept
        before = plugin_events(events=[value for _, value in case.events])
        after = plugin_events(events=events)
    for stream, text in (("stdout", stdout), ("stderr", stderr)):
        lines = output_lines(text)
        if stream in case.sections:
            if any(p.regex for p in case.expect[stream]):
                notes.append(f"[{stream}] holds patterns (re: lines): kept as written")
                continue
            _, kept_line = kept_reply_name(case, lambda index: lines[index])
            bodies[stream], kept = realigned(
                case, stream, lines, lines,
                lambda number, line: Pattern(case.path, number, line, case.catalogue, case.defines).literal, False,
                kept_line)
            notes += kept
            if stream == "stdout":
                before = plugin_events(lines=[p.literal for p in case.expect[stream]])
                after = plugin_events(lines=lines)
        elif stream == "stderr" and lines and "stderr has" not in case.sections:
            added.append(("stderr", lines))

    if case.runs is not None:
        for name in [name for name in bodies if not case.sections[name].prefix]:
            was = [text for _, text in case.sections[name].text_lines()]
            if bodies.pop(name) != was:
                notes.append(f"[{name}] is every run's, and this run differs from it: not rewritten")
    with open(case.path, "rb") as file:
        original = file.read()
    lines = original.split(b"\n")
    edits = []   # (0-based index of the first line replaced, how many, the new lines)
    for name, body in bodies.items():
        section = case.sections[name]
        start = section.numbers[0] - 1 if section.prefix else section.header_line
        edits.append((start, len(section.lines), [section.prefix + line.encode("utf-8") for line in body]))
    if case.runs is not None:
        # A run's new sections go below its last line.
        at = case.runs[case.run_name].end
        edits += [(at, 0, [f"  {name}: {line}".encode("utf-8") for name, body in added for line in body])]
        added = []
    for start, count, new in sorted(edits, key=lambda edit: -edit[0]):
        lines[start:start + count] = new
    text = b"\n".join(lines)
    for name, body in added:
        text = text.rstrip(b"\n") + b"\n\n[" + name.encode() + b"]\n" + b"".join(
            line.encode("utf-8") + b"\n" for line in body)
    if text == original:
        print(f"--- {case.path}: already as the server runs it")
        return notes
    diff = "".join(difflib.unified_diff(original.decode("utf-8", "replace").splitlines(True),
                                        text.decode("utf-8", "replace").splitlines(True), case.path, case.path))
    unnamed = []   # the texts of replies new lines would expect as plain text, of no catalogue entry
    for name, body in bodies.items():
        was = {t for _, t in case.sections[name].text_lines()}
        for line in body:
            reply = literal_reply(line, name == "stdout events", case.catalogue) if line not in was else None
            if reply is not None and reply not in unnamed:
                unnamed.append(reply)
    if unnamed:
        sys.stdout.write("--- not written, since it would expect a reply the test catalogue does not hold:\n" + diff)
        for note in notes:
            print(f"NOTE: {case.path}: {note}")
        texts, _ = case.catalogue.get()
        fail("--update would write a reply of no catalogue entry as plain text, so that the case would no longer "
             "follow the catalogue; the file is left as it was. "
             + " ".join(reply_places.unknown_reply(reply, texts, case.defines.get("source")) for reply in unnamed))
    lost = [f"{kind} {before[kind]} -> {after[kind]}" for kind in before if after[kind] < before[kind]]
    if lost and not accept_loss:
        sys.stdout.write("--- not written, since the case would expect less of the plugin:\n" + diff)
        for note in notes:
            print(f"NOTE: {case.path}: {note}")
        fail(f"--update would have the case expect fewer of the plugin's events ({', '.join(lost)}), so that it "
             "would test less than it does; the file is left as it was, and the diff above is what it would "
             "become. Where the plugin should still do what the case says, the plugin or the case's input is "
             "at fault; where the loss is meant, --update --accept-loss (SCALEWASH_UPDATE_CASES=accept-loss) "
             "writes it")
    with open(case.path, "wb") as file:
        file.write(text)
    sys.stdout.write("--- updated" + (f" (accepted: {', '.join(lost)})" if lost else "") + ":\n" + diff)
    return notes


# ---- the whole run -------------------------------------------------------------------------
def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server")
    parser.add_argument("--run", help="of a case's table of runs, only this one")
    parser.add_argument("--list-runs", action="store_true", help="print the names of each case's runs, one a line")
    parser.add_argument("--emulator", action="append", default=[])
    parser.add_argument("--platform", default="posix", choices=PLATFORMS)
    parser.add_argument("--feature", action="append", default=[], choices=KNOWN_FEATURES)
    parser.add_argument("--define", action="append", default=[])
    parser.add_argument("--update", action="store_true")
    parser.add_argument("--accept-loss", action="store_true")
    parser.add_argument("cases", nargs="+")
    options = parser.parse_args()
    # So that ctest can run every case as an update: SCALEWASH_UPDATE_CASES=1 ctest -L server.
    # SCALEWASH_UPDATE_CASES=accept-loss for --update --accept-loss.
    wanted = os.environ.get("SCALEWASH_UPDATE_CASES")
    options.update = options.update or wanted in ("1", "accept-loss")
    options.accept_loss = options.accept_loss or wanted == "accept-loss"
    if options.accept_loss and not options.update:
        parser.error("--accept-loss goes with --update")
    if options.list_runs:
        return list_runs(options.cases)
    if options.server is None:
        parser.error("the following arguments are required: --server")
    catalogue = Catalogue(options.emulator + [options.server])
    results = []
    for path in options.cases:
        try:
            runs = [options.run] if options.run else list(read_runs(path, read_case(path)) or [None])
        except (NotACase, OSError) as error:
            results.append(not_a_case(path, error))
            continue
        for run in runs:
            results.append(one_case(path, options, catalogue, run))
    if all(result == SKIPPED for result in results):
        return SKIPPED
    worst = max((r for r in results if r != SKIPPED), default=0)
    if len(results) > 1:
        print(f"{results.count(0)} passed, {results.count(1) + results.count(2)} failed"
              + (f", {results.count(SKIPPED)} skipped" if SKIPPED in results else ""))
    return worst


def list_runs(paths):
    """The names of the cases' runs, one a line (a case of one run has none): 0, or 2 and one line."""
    for path in paths:
        try:
            for name in read_runs(path, read_case(path)) or []:
                print(name)
        except (NotACase, OSError) as error:
            return not_a_case(path, error)
    return 0


def not_a_case(path, error):
    """Says why the file is not a case, in one line: 2."""
    if isinstance(error, NotACase):
        print(f"scalewash case error: {error}")
    else:
        print(f"scalewash case error: {path}: {error.strerror or error}")
    return 2


@contextlib.contextmanager
def only_writer(path):
    """The case file held for one run's --update: the runs of a table are tests of their own, which
    ctest may update at once, and each rewrites the whole file."""
    with open(path, "rb") as file:
        fcntl.flock(file.fileno(), fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(file.fileno(), fcntl.LOCK_UN)


def one_case(path, options, catalogue, run=None):
    """0 passed (or updated), 1 failed, 2 not a case, SKIPPED. Of a table, the run named."""
    shown = f"{path} [{run}]" if run else path
    try:
        case = Case(path, options, catalogue, run)
        if run:
            shown = f"{path} [{run}] (line {case.runs[run].number})"
        if case.missing:
            print(f"SKIP: {shown} needs {' and '.join(case.missing)}")
            return SKIPPED
        if options.update:
            with only_writer(path):
                # Read again: another run of the table may have rewritten the file meanwhile.
                case = Case(path, options, catalogue, run)
                code, stdout, stderr = run_case(case, options)
                notes = update(case, code, stdout, stderr, options.accept_loss)
            for note in notes:
                print(f"NOTE: {path}: {note}")
            check(Case(path, options, catalogue, run), code, stdout, stderr)
            print(f"UPDATED: {shown}")
            return 0
        for time in range(case.run["repeat"]):
            if case.run["repeat"] > 1:
                print(f"--- run {time + 1} of {case.run['repeat']}")
            check(case, *run_case(case, options))
        print(f"PASS: {shown}")
        return 0
    except (NotACase, OSError) as error:
        return not_a_case(path, error)
    except Failure as error:
        print(f"FAIL: {shown}: {error}")
        return 1


if __name__ == "__main__":
    sys.exit(main())
