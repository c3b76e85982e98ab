#!/usr/bin/env python3
"""The door for people, ./dev, as its README promises it:
- `./dev help`, `-h` and `--help` print the help and exit 0; an unknown command prints the
  help and one error line, and fails;
- every command the script takes is in the help, with its options; every ./dev command the
  README names is one the script takes, with options and stages the help names (the README
  points to the help for the rest);
- each Debian package is named once among the script's *_PACKAGES lists, and every
  ensure_packages call and stage asks for those lists only, never for a package by name.

  check_dev.py SOURCE_DIR
"""
import os
import re
import subprocess
import sys

# The checkers' one way to gather and report problems, beside the server's checkers.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "server"))
sys.dont_write_bytecode = True
from checks import check, report  # noqa: E402


def main():
    src = sys.argv[1]
    dev = f"{src}/dev"
    with open(dev, encoding="utf-8") as file:
        script = file.read()
    with open(f"{src}/README.md", encoding="utf-8") as file:
        readme = file.read()

    help_text = None
    for word in ["help", "-h", "--help"]:
        result = subprocess.run([dev, word], capture_output=True, text=True, cwd=src)
        check(result.returncode == 0, f"./dev {word} exits with {result.returncode}, not 0")
        check("error" not in result.stdout + result.stderr, f"./dev {word} prints an error: {result.stderr!r}")
        check("./dev test" in result.stdout, f"./dev {word} does not print the help")
        help_text = help_text or result.stdout
    result = subprocess.run([dev, "no-such-command"], capture_output=True, text=True, cwd=src)
    check(result.returncode != 0, "./dev no-such-command succeeds")
    check(result.stderr.strip().splitlines()[-1:] == ["dev: error: unknown command 'no-such-command' "
                                                      "(./dev help lists them)"],
          f"./dev no-such-command says {result.stderr!r}")

    # The commands: the case at the end of the script.
    dispatch = script[script.rindex('case "${1:-}" in'):]
    commands = re.findall(r"^    (\w+)\) shift; cmd_", dispatch, re.MULTILINE)
    check(len(commands) >= 7, f"found only the commands {commands} in ./dev")
    for command in commands + ["help"]:
        check(f"./dev {command}" in help_text, f"./dev help does not name ./dev {command}")
    # Options the script takes, each on its command's line of the help.
    for option in ["--campaign", "--workers", "--seconds", "--windows"]:
        if option in script:
            check(re.search(r"^\s*\./dev \w+ [^\n]*" + re.escape(option), help_text, re.MULTILINE) is not None,
                  f"./dev help does not show {option}")
    # What the README shows of ./dev: each command one the script takes, each option right
    # after it one the help names, and each stage of ./dev test one the help lists.
    stages = re.search(r"^\s+(native(?: \w+)+)$", help_text, re.MULTILINE)
    check(stages is not None, "./dev help lists no stages of ./dev test")
    stages = set(stages.group(1).split()) if stages else set()
    shown = re.findall(r"\./dev ([\w-]+)((?: [\w./~-]+)*)", readme)
    check(any(command == "help" for command, _ in shown), "README.md does not point to ./dev help")
    for command, rest in shown:
        check(command in commands + ["help"], f"README.md names ./dev {command}, which the script does not take")
        for word in rest.split():
            if word.startswith("-"):
                check(word in help_text, f"README.md shows ./dev {command} {word}, which ./dev help does not name")
            elif command == "test":
                check(word in stages, f"README.md shows ./dev test {word}, which is no stage ./dev help lists")

    # The packages: each named once, in a list.
    lists = re.findall(r"^(\w+_PACKAGES)=\(([^)]*)\)", script, re.MULTILINE)
    check(lists, "no *_PACKAGES lists in ./dev")
    seen = {}
    for name, body in lists:
        for package in body.split("#")[0].split():
            check(package not in seen, f"the package {package} is named in {seen.get(package)} and in {name}")
            seen[package] = name
    # Where packages are asked for (an ensure_packages call, a stage's list), only lists stand.
    for line in script.splitlines():
        asked = re.match(r"\s+(?:ensure_packages|[\w|]+\) echo) (.*)", line)
        if not asked:
            continue
        rest = re.sub(r'"\$\{\w+_PACKAGES\[@\]\}"|"\$\{packages\[@\]\}"|;;', "", asked.group(1)).strip()
        check(not rest, f"a line of ./dev asks for a package by name ({rest}): {line.strip()}")
    for package in seen:
        check(package in readme, f"README.md does not name the package {package}")

    report(f"{len(commands)} commands, {len(seen)} packages")


if __name__ == "__main__":
    main()
