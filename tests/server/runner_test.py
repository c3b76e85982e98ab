#!/usr/bin/env python3
"""The case runner itself (run_server.py), on case files made in a temporary folder:
- a file that is not a case is answered with exit 2 and one line naming the file and the line,
  never a traceback, and nothing is run;
- a case whose [requires] does not hold is skipped (exit 77);
- a case whose expectations are wrong fails, and --update puts them right: copies of real cases,
  each spoilt, come back byte for byte as they were (comments, reply names and the other
  platform's lines kept), then pass, and a second --update changes nothing; a pattern that no
  longer matches is kept as written and the update fails; a missing [stderr] is added;
- with a stand-in for the server that prints what it is given: each way of matching lines passes
  and fails where it must (a whole line, in order, each line once, exactly these, none of these,
  a pattern); a stream of events whose memory
  event has blocks live, one with a fault, one without a memory event at the end each fail even
  where the case expects just that, and --update writes none of them down; a file left in the
  temporary directory fails the case.

  runner_test.py -- RUNNER COMMAND...   (python3 run_server.py --server EXE ... without a case)
"""
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

# The module beside this one, read from the source tree, which a test leaves as it was.
sys.dont_write_bytecode = True
from checks import check, report  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


# name | case text | the line after "scalewash case error: FILE:" (a regex)
NOT_CASES = [
    ("text before the first section", b"some words\n[exit]\n0\n", r"1: text before the first section"),
    ("a section that is none", b"# a comment\n\n[expct]\n{}\n", r"3: \[expct\] is no section \(sections: .*\)"),
    ("a second section of a name", b"[exit]\n0\n[arguments]\n--help\n[exit]\n0\n",
     r"5: a second \[exit\] section \(the first is at line 1\)"),
    ("an exit code that is no number", b"[arguments]\n--help\n[exit]\nzero\n", r"4: \[exit\] holds one whole number"),
    ("an event that is not JSON", b"[arguments]\n--json\n[stdout events]\n# fine\n{\"event\": }\n",
     r"5: not a JSON event: "),
    ("a run that is not one", b"[run]\nsignal KILL\n", r"2: \[run\] 'signal KILL': not one of: "),
    ("a word no platform or feature", b"[requires]\nposix linux\n", r"2: \[requires\] linux: not a platform"),
    ("arguments a shell cannot split", b"[arguments]\n--world \"open\n", r"2: the arguments cannot be split"),
    ("a name that is not defined", b"[arguments]\n\n--world {nowhere}/w.json\n", r"3: \{nowhere\} names nothing"),
    ("a pattern that is no regular expression", b"[exit]\n0\n[stdout has]\nre: (\n",
     r"4: not a regular expression: "),
    ("a reply that is not in the catalogue", b"[stdout]\n  to Ada (red): {{kNoSuchReply}}\n",
     r"2: \{\{kNoSuchReply\}\} names nothing"),
    ("a reply that takes an argument named without one", b"[stdout]\n  to Ada (red): {{kConfirmationForm}}\n",
     r"2: \{\{kConfirmationForm\}\}: kConfirmationForm takes an argument"),
    ("a reply that takes no argument given one", b"[stdout]\n  to Ada (red): {{kAimReply(Rexy)}}\n",
     r"2: \{\{kAimReply\(Rexy\)\}\}: kAimReply takes no argument"),
    ("no section", b"# only a comment\n", r" no section at all"),
    ("a file outside the case's folder", b"[file ../escape.json]\n{}\n", r"1: \[file \.\./escape\.json\]: the name must"),
    ("stdout said twice", b"[stdout]\nx\n[stdout events]\n{}\n", r"3: \[stdout\] and \[stdout events\] both"),
    ("an expectation that is not UTF-8", b"[stderr]\n\xff\xfe\n", r"2: is not UTF-8 text"),
    ("a run's line before any run", b"[runs]\n  arguments: --help\n", r"2: \[runs\] '  arguments: --help': a run's line"),
    ("a run's line of no section", b"[runs]\none\n  expect: 2\n", r"3: \[runs\] '  expect: 2': a run's line"),
    ("a run's name that is none", b"[runs]\ntwo words\n", r"2: \[runs\] 'two words': a run begins with a line"),
    ("a second run of a name", b"[runs]\none\n  arguments: --help\n\none\n", r"5: a second run one \(the first is at line 2\)"),
    ("a run that says what the case says", b"[exit]\n0\n[runs]\none\n  exit: 2\n",
     r"5: the run one says \[exit\], which the case says for every run \(line 1\)"),
    ("a run's section said apart", b"[runs]\none\n  stderr: a\n  exit: 2\n  stderr: b\n",
     r"5: the run one says stderr again, apart from its first stderr line \(line 3\)"),
    ("a table of no run", b"[runs]\n# none yet\n", r"1: \[runs\] names no run"),
    ("a run's stdout said twice", b"[stdout]\nx\n[runs]\none\n  stdout events: {}\n",
     r"\d+: \[stdout\] and \[stdout events\] both"),
]


def runner(command, *args):
    env = {name: value for name, value in os.environ.items() if name != "SCALEWASH_UPDATE_CASES"}
    result = subprocess.run(command + list(args), capture_output=True, env=env)
    return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")


def spoil(path, old, new):
    with open(path, "rb") as file:
        text = file.read()
    if old not in text:
        sys.exit(f"FAIL: {path} holds no {old!r} to spoil")
    with open(path, "wb") as file:
        file.write(text.replace(old, new, 1))


# The stand-in for the server: prints the file it is given, leaves a file in TMPDIR when asked,
# and prints a reply catalogue of three entries for --list-replies.
FAKE_SERVER = b"""#!/usr/bin/env python3
import os, sys
if "--list-replies" in sys.argv:
    red, green = [255.0, 0.0, 0.0, 1.0], [0.0, 255.0, 0.0, 1.0]
    print('{"colours":[{"name":"kRed","colour":%s},{"name":"kGreen","colour":%s}],"replies":['
          '{"name":"kOwnershipReply","text":"That is not your dinosaur","colour":%s,"takes_argument":false},'
          '{"name":"kAimReply","text":"Please aim","colour":%s,"takes_argument":false},'
          '{"name":"kConfirmationForm","text":"{} Color updated","colour":%s,"takes_argument":true}]}'
          % (red, green, red, red, green))
    sys.exit(0)
if "--litter" in sys.argv:
    open(os.path.join(os.environ["TMPDIR"], "left.txt"), "w").close()
with open(sys.argv[-1], "rb") as file:
    sys.stdout.buffer.write(file.read())
"""
REGISTERED = b'{"event":"registered","command":"/sdc"}\n'
# name | what the stand-in prints | the failure
UNBALANCED = [
    ("blocks left live", REGISTERED + b'{"event":"memory","live_blocks":1,"live_bytes":8}\n',
     "host-allocator blocks left live"),
    ("a fault", REGISTERED + b'{"event":"fault","text":"a double free"}\n'
     b'{"event":"memory","live_blocks":0,"live_bytes":0}\n', "the stand-in host caught faults: a double free"),
    ("no memory event last", REGISTERED, "the last event is not the memory event"),
]


# name | the sections after [arguments] and [file out.txt] (which prints "one", "two", "three") |
# the case passes
MATCHING = [
    ("exactly the lines", b"[stdout]\none\ntwo\nthree\n", True),
    ("a line too few", b"[stdout]\none\ntwo\n", False),
    ("a line too many", b"[stdout]\none\ntwo\nthree\nfour\n", False),
    ("a line that differs", b"[stdout]\none\ntwo\nthre\n", False),
    ("lines in order", b"[stdout has]\none\nthree\n", True),
    ("lines out of order", b"[stdout has]\nthree\none\n", False),
    ("one line matched twice", b"[stdout has]\ntwo\ntwo\n", False),
    ("a part of a line is no line", b"[stdout has]\ntw\n", False),
    ("a pattern searched for in a line", b"[stdout has]\nre: ^t.o$\nre: hre\n", True),
    ("a pattern that matches no line", b"[stdout has]\nre: ^wo\n", False),
    ("a line that must not be there", b"[stdout lacks]\nfour\nre: ^x\n", True),
    ("a line that is there", b"[stdout lacks]\nfour\ntwo\n", False),
    ("a pattern that is there", b"[stdout lacks]\nre: ^th\n", False),
    ("the other platform's line", b"[stdout]\none\ntwo\nthree\n" + b"OTHER: four\n", True),
    ("an exit code that differs", b"[exit]\n1\n", False),
]


def stand_in_server(command, scratch):
    fake = os.path.join(scratch, "fake-server")
    with open(fake, "wb") as file:
        file.write(FAKE_SERVER)
    os.chmod(fake, 0o755)
    plain = []   # the runner's command without an emulator, and with the stand-in as the server
    words = iter(command)
    for word in words:
        if word in ("--emulator", "--server"):
            next(words)
        else:
            plain.append(word)
    plain += ["--server", fake]
    platform = command[command.index("--platform") + 1] if "--platform" in command else "posix"
    other = b"windows" if platform == "posix" else b"posix"
    for name, sections, passes in MATCHING:
        path = os.path.join(scratch, "matching.case")
        with open(path, "wb") as file:
            file.write(b"[arguments]\n@out.txt\n\n[file out.txt]\none\ntwo\nthree\n\n" + sections.replace(b"OTHER", other))
        code, stdout, _ = runner(plain, path)
        check(code == (0 if passes else 1), f"{name}: exit {code}, want {0 if passes else 1}: {stdout}")
    for name, printed, failure in UNBALANCED:
        path = os.path.join(scratch, "unbalanced.case")
        text = b"[arguments]\n@out.json\n\n[file out.json]\n" + printed + b"\n[stdout events]\n" + printed
        with open(path, "wb") as file:
            file.write(text)
        code, stdout, _ = runner(plain, path)
        check(code == 1 and f"FAIL: {path}: {failure}" in stdout, f"{name}: exit {code}, {stdout!r}")
        code, stdout, _ = runner(plain, "--update", path)
        with open(path, "rb") as file:
            check(code == 1 and failure in stdout and file.read() == text, f"{name}: --update wrote it down or passed")
    reply_changed(plain, scratch)
    reply_colour_changed(plain, scratch)
    reply_of_no_entry(plain, scratch)
    fewer_plugin_events(plain, scratch)
    if "--platform" not in command or "posix" in command:
        path = os.path.join(scratch, "litter.case")
        with open(path, "wb") as file:
            file.write(b"[arguments]\n--litter @out.txt\n\n[file out.txt]\nhello\n\n[stdout]\nhello\n")
        code, stdout, _ = runner(plain, path)
        check(code == 1 and "FAIL: the server left ['left.txt'] in its temporary directory" in stdout.replace(f"{path}: ", ""),
              f"a file left in TMPDIR: exit {code}, {stdout!r}")


def said(stdout):
    """What the runner said of its cases, without the runs it shows: its verdicts, notes and diffs."""
    kept, in_run = [], False
    for line in stdout.splitlines():
        if line.startswith("--- command: "):
            in_run = True
        elif in_run and line == "--- stderr:":
            in_run = False
            continue
        if not in_run:
            kept.append(line)
    return "\n".join(kept)


def diff(before, after):
    return "".join(difflib.unified_diff(before.decode("utf-8", "replace").splitlines(True),
                                        after.decode("utf-8", "replace").splitlines(True), "before", "after"))


def written(path, text):
    with open(path, "wb") as file:
        file.write(text)
    return path


def read(path):
    with open(path, "rb") as file:
        return file.read()


RED_EVENT = b'{"event":"reply","player":"Ada","text":"%s","colour":[255.0,0.0,0.0,1.0]}\n'
MEMORY = b'{"event":"memory","live_blocks":0,"live_bytes":0}\n'
# Where the failure and --update's note must point: the entry, the two catalogues, the README's tables.
POINTERS = ["kOwnershipReply", "'That is not your dinosaur'", "'That is not your creature'", "command/replies.h",
            "harness/replies.h", "packaging/README.operator.md", "'What players see'"]


def reply_changed(plain, scratch):
    """A reply whose text the plugin changed (the stand-in prints it) where the case names the
    catalogue's entry: the failure names the entry, both catalogues and the README's tables, and
    --update keeps the name, says which entry it could not find, and fails."""
    printed = REGISTERED + RED_EVENT % b"That is not your creature" + MEMORY
    cases = [
        ("events", b"[arguments]\n@out.json\n\n[file out.json]\n" + printed + b"\n[stdout events]\n"
         + REGISTERED + RED_EVENT % b"{{kOwnershipReply}}" + MEMORY, b"{{"),
        ("text output", b"[arguments]\n@out.txt\n\n[file out.txt]\nmodule loaded\n  to Ada (red): That is not your "
         b"creature\n\n[stdout]\nmodule loaded\n  to Ada (red): {{kOwnershipReply}}\n", b"{{"),
        ("text output, in order", b"[arguments]\n@out.txt\n\n[file out.txt]\nmodule loaded\n  to Ada (red): That is "
         b"not your creature\n\n[stdout has]\nmodule loaded\n  to Ada (red): {{kOwnershipReply}}\n", None),
    ]
    for name, text, line in cases:
        path = written(os.path.join(scratch, "reply_changed.case"), text)
        code, stdout, _ = runner(plain, path)
        failure = stdout[stdout.find("FAIL: "):]
        check(code == 1 and all(p in failure for p in POINTERS),
              f"a changed reply, {name}: exit {code}, the failure does not name {POINTERS}: {failure!r}")
        code, stdout, _ = runner(plain, "--update", path)
        check(code == 1 and read(path) == text, f"a changed reply, {name}: --update exit {code}, the file "
              f"{'kept' if read(path) == text else 'rewritten'}:\n{diff(text, read(path))}")
        if line:
            # The note names the line of the case that names the entry.
            number = next(n for n, t in enumerate(text.split(b"\n"), 1) if line in t)
            note = [n for n in stdout.splitlines() if n.startswith(f"NOTE: {path}: line {number}: ")]
            check(len(note) == 1 and "kept '" in note[0] and all(p in note[0] for p in POINTERS),
                  f"a changed reply, {name}: --update says not which entry it kept: {stdout!r}")


def reply_of_no_entry(plain, scratch):
    """A new reply whose text the catalogue does not hold is not written as plain text."""
    printed = REGISTERED + RED_EVENT % b"That is not your creature" + MEMORY
    for name, expected in (("events", b"[stdout events]\n" + REGISTERED + MEMORY), ("text output", b"[stdout]\n")):
        shown = printed if name == "events" else b"  to Ada (red): That is not your creature\n"
        text = b"[arguments]\n@out\n\n[file out]\n" + shown + b"\n" + expected
        path = written(os.path.join(scratch, "no_entry.case"), text)
        code, stdout, _ = runner(plain, "--update", path)
        check(code == 1 and read(path) == text and "a reply of no catalogue entry as plain text" in stdout
              and all(p in stdout for p in POINTERS[:2] + POINTERS[3:]),
              f"a new reply of no entry, {name}: --update exit {code}:\n{diff(text, read(path))}\n{said(stdout)}")


def reply_colour_changed(plain, scratch):
    """A named reply in another colour: one the catalogue names is written by its name; one it
    does not is kept as the case names it, and the update fails."""
    expected = REGISTERED + RED_EVENT.replace(b"[255.0,0.0,0.0,1.0]", b'"{{kRed}}"') % b"{{kOwnershipReply}}" + MEMORY
    for colour, kept in ((b"[0.0,255.0,0.0,1.0]", False), (b"[1.0,2.0,3.0,1.0]", True)):
        printed = REGISTERED + RED_EVENT.replace(b"[255.0,0.0,0.0,1.0]", colour) % b"That is not your dinosaur" + MEMORY
        text = b"[arguments]\n@out.json\n\n[file out.json]\n" + printed + b"\n[stdout events]\n" + expected
        path = written(os.path.join(scratch, "colour_changed.case"), text)
        code, stdout, _ = runner(plain, "--update", path)
        if kept:
            check(code == 1 and read(path) == text and "kept '{{kRed}}'" in stdout,
                  f"a reply in a colour of no name: --update exit {code}:\n{diff(text, read(path))}")
        else:
            check(code == 0 and read(path) == text.replace(b'"colour":"{{kRed}}"}', b'"colour":"{{kGreen}}"}'),
                  f"a reply in the other named colour: --update exit {code}:\n{diff(text, read(path))}")


def fewer_plugin_events(plain, scratch):
    """A run that gives fewer replies or colour sets than the case expects: --update shows the diff
    but does not write it and fails; --update --accept-loss writes it; more of them it writes."""
    colour_set = b'{"event":"colour_set","actor":"Rexy","region":2,"colour":45}\n'
    confirmation = b'{"event":"reply","player":"Ada","text":"Rexy Color updated","colour":[0.0,255.0,0.0,1.0]}\n'
    chat = b'{"event":"chat","player":"Ada","text":"/sdc 2 45"}\n'
    expected_events = REGISTERED + colour_set + confirmation.replace(b"Rexy Color updated", b"{{kConfirmationForm(Rexy)}}") + MEMORY
    reply_line = b"  to Ada (green): Rexy Color updated\n"
    # name | what the run prints | what the case expects | the loss said
    cases = [
        ("a colour set", REGISTERED + confirmation + MEMORY, b"[stdout events]\n" + expected_events,
         "colour sets 1 -> 0"),
        ("the reply and the colour set", REGISTERED + chat + MEMORY, b"[stdout events]\n" + expected_events,
         "replies 1 -> 0, colour sets 1 -> 0"),
        ("a reply line", b"module loaded\n", b"[stdout]\nmodule loaded\n" + reply_line.replace(
            b"Rexy Color updated", b"{{kConfirmationForm(Rexy)}}"), "replies 1 -> 0"),
        ("a colour set line", b"module loaded\n" + reply_line, b"[stdout]\nmodule loaded\n  Rexy: region 2 set to "
         b"colour 45\n" + reply_line, "colour sets 1 -> 0"),
    ]
    for name, printed, expected, lost in cases:
        text = b"[arguments]\n@out\n\n[file out]\n" + printed + b"\n" + expected
        path = written(os.path.join(scratch, "fewer.case"), text)
        code, stdout, _ = runner(plain, "--update", path)
        check(code == 1 and read(path) == text and "--- not written" in stdout and "\n-" in stdout
              and f"fewer of the plugin's events ({lost})" in stdout and "--update --accept-loss" in stdout,
              f"fewer plugin events, {name}: --update exit {code}, the file "
              f"{'kept' if read(path) == text else 'rewritten'}, said {stdout!r}")
        code, stdout, _ = runner(plain, "--update", "--accept-loss", path)
        check(code == 0 and f"--- updated (accepted: {lost}):" in stdout and read(path) != text,
              f"fewer plugin events, {name}: --update --accept-loss exit {code}:\n{diff(text, read(path))}")
        code, _, _ = runner(plain, path)
        check(code == 0, f"fewer plugin events, {name}: the case written with --accept-loss fails")
    # In a table, too: the run's own events are not rewritten to fewer, nor the other run's touched.
    text = (b"[file out]\n" + REGISTERED + confirmation + MEMORY + b"\n[runs]\nsame\n  arguments: @out\n"
            + b"".join(b"  stdout events: " + line + b"\n" for line in (REGISTERED + confirmation + MEMORY).splitlines())
            + b"\nfewer\n  arguments: @out\n"
            + b"".join(b"  stdout events: " + line + b"\n" for line in expected_events.splitlines()))
    path = written(os.path.join(scratch, "fewer.case"), text)
    code, stdout, _ = runner(plain, "--update", path)
    check(code == 1 and read(path) == text and "UPDATED: " + path + " [same] (line 7)" in stdout and "--- not written" in stdout
          and f"FAIL: {path} [fewer] (line " in stdout and "fewer of the plugin's events (colour sets 1 -> 0)" in stdout,
          f"fewer plugin events in a table: --update exit {code}, the file "
          f"{'kept' if read(path) == text else 'rewritten'}, said {said(stdout)}")
    code, stdout, _ = runner(plain, "--update", "--accept-loss", "--run", "fewer", path)
    check(code == 0 and read(path) == text.replace(b"  stdout events: " + colour_set, b""),
          f"fewer plugin events in a table, --accept-loss: exit {code}:\n{diff(text, read(path))}")
    # More of them is no loss.
    text = b"[arguments]\n@out\n\n[file out]\n" + REGISTERED + colour_set + confirmation + MEMORY + \
        b"\n[stdout events]\n" + REGISTERED + MEMORY
    path = written(os.path.join(scratch, "more.case"), text)
    code, stdout, _ = runner(plain, "--update", path)
    check(code == 0 and b"{{kConfirmationForm(Rexy)}}" in read(path) and "--- updated:" in stdout,
          f"more plugin events: --update exit {code}:\n{diff(text, read(path))}")


def table_runs(command, scratch, cases, platform):
    """A table of runs ([runs]): each run is run, and reported, on its own (by its name and line);
    --list-runs names them; a run for the other platform is skipped; --update rewrites one run's
    own lines in place and adds the sections it lacks below it, leaving the other runs as written."""
    table = os.path.join(scratch, "table.case")
    shutil.copy(os.path.join(cases, "bad_arguments.case"), table)
    original = read(table)
    code, stdout, _ = runner(command, "--list-runs", table)
    check(code == 0 and stdout.splitlines()[:2] == ["argument_escaped", "check_and_config"]
          and len(stdout.splitlines()) == original.count(b"\n  arguments: ") and "unknown_option" in stdout.splitlines(),
          f"--list-runs: exit {code}, {stdout!r}")
    spoil(table, b"empty argument ('') was not expected", b"empty argument ('') was never expected")
    number = read(table)[:read(table).index(b"\nempty_argument\n")].count(b"\n") + 2
    code, stdout, _ = runner(command, "--run", "empty_argument", table)
    check(code == 1 and f"FAIL: {table} [empty_argument] (line {number}): stderr line 1 differs" in stdout,
          f"a run that fails is named with its line ({number}): exit {code}:\n{said(stdout)}")
    code, stdout, _ = runner(command, "--run", "nowhere", table)
    check(code == 2 and re.fullmatch(r"scalewash case error: .*table\.case:\d+: no run nowhere \(runs: argument_escaped, .*\)\n",
                                     stdout), f"--run of no run: exit {code}, {stdout!r}")
    code, stdout, _ = runner(command, "--update", "--run", "empty_argument", table)
    check(code == 0 and read(table) == original, f"--update of one run: exit {code}:\n{diff(original, read(table))}")
    code, stdout, _ = runner(command, "--update", "--run", "empty_argument", table)
    check(code == 0 and "already as the server runs it" in stdout, f"a second --update of the run: {said(stdout)}")

    # Two runs updated at once (as ctest -j runs them): each rewrites the whole file, one after the
    # other, the second from what the first wrote (here the first adds a line above the second's).
    spoil(table, b"\n  stderr: scalewash-server: error: an empty argument ('') was not expected: it is no option, and "
          b"no option's value may be empty (see --help)", b"")
    spoil(table, b"--check-config= names no FILE", b"--check-config= names no file")
    env = {name: value for name, value in os.environ.items() if name != "SCALEWASH_UPDATE_CASES"}
    both = [subprocess.Popen(command + ["--update", "--run", run, table], stdout=subprocess.DEVNULL, env=env)
            for run in ("empty_argument", "empty_value")]
    codes = [process.wait() for process in both]
    check(codes == [0, 0] and read(table) == original,
          f"two runs of a table updated at once: exits {codes}:\n{diff(original, read(table))}")

    # Two runs, one for the other platform and one that lacks its exit code and its stderr, which
    # --update adds below the run, before the next.
    other = "windows" if platform == "posix" else "posix"
    text = (b"[runs]\n" + other.encode() + b": elsewhere\n  arguments: --bogus\n\nbogus\n  arguments: --bogus\n"
            b"\nhelp\n  arguments: --help\n  stdout has: re: ^Usage\n")
    written(table, text)
    code, stdout, _ = runner(command, table)
    check(code == 1 and f"SKIP: {table} [elsewhere] (line 2) needs {other}" in stdout and f"FAIL: {table} [bogus] (line 5): "
          "exit code 2, expected 0" in stdout and f"PASS: {table} [help] (line 8)" in stdout
          and "1 passed, 1 failed, 1 skipped" in stdout, f"a table of three runs: exit {code}:\n{said(stdout)}")
    code, stdout, _ = runner(command, "--update", table)
    now = read(table).decode("utf-8", "replace")
    check(code == 0 and re.fullmatch(r"\[runs\]\n\w+: elsewhere\n  arguments: --bogus\n\nbogus\n  arguments: --bogus\n"
                                     r"  exit: 2\n  stderr: scalewash-server: error: .*--bogus.*\n\nhelp\n  arguments: --help\n"
                                     r"  stdout has: re: \^Usage\n", now),
          f"--update of a table: exit {code}, {now!r}\n{said(stdout)}")
    code, stdout, _ = runner(command, table)
    check(code == 0, f"the updated table fails: exit {code}:\n{said(stdout)}")


def main():
    command = sys.argv[sys.argv.index("--") + 1:]
    platform = command[command.index("--platform") + 1] if "--platform" in command else "posix"
    with tempfile.TemporaryDirectory() as scratch:
        for name, text, message in NOT_CASES:
            path = os.path.join(scratch, "bad.case")
            with open(path, "wb") as file:
                file.write(text)
            code, stdout, stderr = runner(command, path)
            lines = stdout.splitlines()
            check(code == 2 and len(lines) == 1 and not stderr
                  and re.fullmatch(r"scalewash case error: " + re.escape(path) + ":" + message + ".*", lines[0]),
                  f"{name}: exit {code}, {stdout!r} {stderr!r}, want one line {path}:{message}")
        code, stdout, _ = runner(command, os.path.join(scratch, "absent.case"))
        check(code == 2 and len(stdout.splitlines()) == 1 and "absent.case" in stdout and "Traceback" not in stdout,
              f"a case file that is not there: exit {code}, {stdout!r}")

        other = "windows" if platform == "posix" else "posix"
        path = os.path.join(scratch, "elsewhere.case")
        with open(path, "wb") as file:
            file.write(b"[requires]\n" + other.encode() + b"\n[arguments]\n--bogus\n")
        code, stdout, _ = runner(command, path)
        check(code == 77 and stdout == f"SKIP: {path} needs {other}\n", f"a case for {other}: exit {code}, {stdout!r}")

        # Copies of real cases, each spoilt where --update must put it right.
        cases = os.path.join(HERE, "cases")
        copies = {name: os.path.join(scratch, name.replace("/", "_")) for name in
                  ("builtin.case", "load_failure.case", "check_config/admin_number.case",
                   "check_config/text_good.case")}
        for name, copy in copies.items():
            shutil.copy(os.path.join(cases, name), copy)
        spoil(copies["builtin.case"], b'{"event":"colour_set","actor":"Rexy","region":2,"colour":45}\n', b"")
        spoil(copies["builtin.case"], b'"text":"{{kOwnershipReply}}"', b'"text":"{{kAimReply}}"')
        spoil(copies["builtin.case"], b'"text":"hello everyone"', b'"text":"hello"')
        spoil(copies["builtin.case"], b'{"event":"module","state":"unloaded"}\n',
              b'{"event":"module","state":"unloaded"}\n{"event":"module","state":"unloaded"}\n')
        spoil(copies["load_failure.case"], b'{"event":"chat","player":"Ada","text":"/sdc 2 45"}',
              b'{"event":"chat","player":"Ada","text":"/sdc 2 46"}')
        spoil(copies["check_config/admin_number.case"], b"[exit]\n1\n", b"[exit]\n0\n")
        spoil(copies["check_config/admin_number.case"], b"but is number", b"but is string")
        spoil(copies["check_config/text_good.case"], b'as "/sdc"', b'as "/paint"')
        originals = {}
        for name, copy in copies.items():
            with open(os.path.join(cases, name), "rb") as file:
                originals[copy] = file.read()
            code, stdout, _ = runner(command, copy)
            check(code == 1 and "FAIL: " in stdout, f"{name} spoilt: exit {code}, not a failure")
        code, stdout, _ = runner(command, "--update", *copies.values())
        check(code == 0, f"--update: exit {code}:\n{said(stdout)}")
        check(stdout.count("--- updated:") == len(copies) and "+{\"event\":\"colour_set\"" in stdout,
              f"--update shows no diff of each case:\n{said(stdout)}")
        for name, copy in copies.items():
            with open(copy, "rb") as file:
                now = file.read()
            check(now == originals[copy], f"--update made {name} not as it was:\n{diff(originals[copy], now)}")
        code, stdout, _ = runner(command, *copies.values())
        check(code == 0, f"the updated cases do not pass: exit {code}")
        code, stdout, _ = runner(command, "--update", *copies.values())
        check(code == 0 and "--- updated:" not in stdout and stdout.count("already as the server runs it") == len(copies),
              f"a second --update changed something:\n{said(stdout)}")

        # A pattern that no longer matches stays as written, and the update says it fails.
        pattern = os.path.join(scratch, "pattern.case")
        shutil.copy(os.path.join(cases, "bad_arguments.case"), pattern)
        spoil(pattern, b"not expected: --bogus", b"not expected: --other")
        with open(pattern, "rb") as file:
            spoilt = file.read()
        code, stdout, _ = runner(command, "--update", "--run", "unknown_option", pattern)
        with open(pattern, "rb") as file:
            kept = file.read()
        check(code == 1 and "[stderr] holds patterns" in stdout and "FAIL: " in stdout and kept == spoilt,
              f"--update of a pattern that fails: exit {code}, the file {'kept' if kept == spoilt else 'changed'}")
        # A case that says nothing of stderr expects none; --update adds what there is.
        silent = os.path.join(scratch, "silent.case")
        with open(silent, "wb") as file:
            file.write(b"[arguments]\n--bogus\n\n[exit]\n2\n")
        code, stdout, _ = runner(command, silent)
        check(code == 1 and "stderr should be empty" in stdout, f"stderr unexpected: exit {code}")
        code, stdout, _ = runner(command, "--update", silent)
        with open(silent, "rb") as file:
            text = file.read().decode("utf-8", "replace")
        check(code == 0 and re.search(r"\n\n\[stderr\]\nscalewash-server: error: .*--bogus.*\n$", text),
              f"--update adds no [stderr]: exit {code}, {text!r}")

        table_runs(command, scratch, cases, platform)
        stand_in_server(command, scratch)

    report(f"{len(NOT_CASES)} files that are not cases, a skip, --update")


if __name__ == "__main__":
    main()
