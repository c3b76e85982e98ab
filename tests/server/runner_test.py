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
    ("no section", b"# only a comment\n", r" no section at all"),
    ("a file outside the case's folder", b"[file ../escape.json]\n{}\n", r"1: \[file \.\./escape\.json\]: the name must"),
    ("stdout said twice", b"[stdout]\nx\n[stdout events]\n{}\n", r"3: \[stdout\] and \[stdout events\] both"),
    ("an expectation that is not UTF-8", b"[stderr]\n\xff\xfe\n", r"2: is not UTF-8 text"),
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


# The stand-in for the server: prints the file it is given, and leaves a file in TMPDIR when asked.
FAKE_SERVER = b"""#!/usr/bin/env python3
import os, sys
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
    if "--platform" not in command or "posix" in command:
        path = os.path.join(scratch, "litter.case")
        with open(path, "wb") as file:
            file.write(b"[arguments]\n--litter @out.txt\n\n[file out.txt]\nhello\n\n[stdout]\nhello\n")
        code, stdout, _ = runner(plain, path)
        check(code == 1 and "FAIL: the server left ['left.txt'] in its temporary directory" in stdout.replace(f"{path}: ", ""),
              f"a file left in TMPDIR: exit {code}, {stdout!r}")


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
        check(code == 0, f"--update: exit {code}:\n{stdout}")
        check(stdout.count("--- updated:") == len(copies) and "+{\"event\":\"colour_set\"" in stdout,
              f"--update shows no diff of each case:\n{stdout}")
        for name, copy in copies.items():
            with open(copy, "rb") as file:
                now = file.read()
            check(now == originals[copy], f"--update made {name}\n{now.decode('utf-8', 'replace')}\n, not as it was")
        code, stdout, _ = runner(command, *copies.values())
        check(code == 0, f"the updated cases do not pass: exit {code}")
        code, stdout, _ = runner(command, "--update", *copies.values())
        check(code == 0 and "--- updated:" not in stdout and stdout.count("already as the server runs it") == len(copies),
              f"a second --update changed something:\n{stdout}")

        # A pattern that no longer matches stays as written, and the update says it fails.
        pattern = os.path.join(scratch, "pattern.case")
        shutil.copy(os.path.join(cases, "bad_arguments", "unknown_option.case"), pattern)
        spoil(pattern, b"not expected: --bogus", b"not expected: --other")
        with open(pattern, "rb") as file:
            spoilt = file.read()
        code, stdout, _ = runner(command, "--update", pattern)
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

        stand_in_server(command, scratch)

    report(f"{len(NOT_CASES)} files that are not cases, a skip, --update")


if __name__ == "__main__":
    main()
