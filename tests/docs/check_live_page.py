#!/usr/bin/env python3
"""docs/live-server-build.md as the tree backs it, read as a newcomer or a live build's engineer
reads it:

- every path of the repository the page names in backticks (`plugin/lifecycle.cpp`, `cmake/`,
  `tests/server/cases/check_config/`) exists;
- every test the page cites as showing something, a name in backticks in brackets after a test
  file (`tests/windows/loader_test.cpp` (`TheStartAndTheUnloadRunUnderTheLoaderLock`); a
  parameterised case as `Test/Case`), is in that file;
- the table of assumptions holds a row for each thing the plugin takes on trust from a live host
  (the loader lock around the load and the unload, with the file I/O, the sinks, the registry and
  FreeLibrary of Permissions; what LoadLibraryW by bare name finds; what FindFunctionChecked does
  for a missing function), each with what a live build must check and what the tests show;
- the table of what the stand-in host cannot show holds the Linux-only edge of a Permissions
  module whose constructor throws out of dlopen.

  check_live_page.py SOURCE_DIR
"""
import os
import re
import sys

FOLDERS = ("plugin/", "settings/", "command/", "host/", "packaging/", "simhost/", "server/", "tests/", "fuzz/",
           "bench/", "harness/", "cmake/", "docs/")


def table(text, heading):
    """The rows (lists of cells) of the first table after the heading."""
    at = text.find("\n" + heading + "\n")
    if at < 0:
        return None
    rows = []
    for line in text[at + len(heading) + 2:].splitlines():
        if line.startswith("|"):
            rows.append([cell.strip() for cell in line.strip().strip("|").split(" | ")])
        elif rows:
            break
    return rows[2:]  # past the header and its rule


def main():
    src = sys.argv[1]
    page_path = os.path.join(src, "docs", "live-server-build.md")
    with open(page_path, encoding="utf-8") as file:
        page = file.read()
    problems = []

    paths = [name for name in sorted(set(re.findall(r"`([^`\s]+)`", page)))
             if name.startswith(FOLDERS) and not any(c in name for c in "*<>$")]
    for name in paths:
        if not os.path.exists(os.path.join(src, name)):
            problems.append(f"the page names {name}, which the repository does not have")

    cited_tests = 0
    for path, names in re.findall(r"`(tests/[^`]+\.cpp)` \(((?:`[A-Za-z0-9_/]+`(?:, )?)+)", page):
        full = os.path.join(src, path)
        if not os.path.exists(full):
            continue  # told above
        with open(full, encoding="utf-8") as file:
            code = file.read()
        for cited in re.findall(r"`([A-Za-z0-9_/]+)`", names):
            cited_tests += 1
            for part in cited.split("/"):
                if not re.search(r"\b" + re.escape(part) + r"\b", code):
                    problems.append(f"the page cites {cited} in {path}, which has no {part}")

    assumptions = table(page, "## What the plugin assumes of a live host, and what a live build must check")
    if assumptions is None:
        problems.append("the page has no table of what the plugin assumes of a live host")
        assumptions = []
    wanted = {
        "the loader lock around the load and the unload": ["loader lock", "config.json", "sink", "RegisterChatCommand",
                                                           "UnregisterChatCommand", "`FreeLibrary` of the Permissions"],
        "what LoadLibraryW by bare name finds": ["`LoadLibraryW` by bare name", "search path"],
        "what FindFunctionChecked does for a missing function": ["`FindFunctionChecked`", "missing function"],
    }
    for what, words in wanted.items():
        rows = [row for row in assumptions if all(word in row[0] for word in words)]
        if not rows:
            problems.append(f"no row of the assumptions says {what} (with {words})")
        elif len(rows[0]) != 3 or not rows[0][1] or not rows[0][2]:
            problems.append(f"the row on {what} does not say what a live build must check and what the tests show")
    for row in assumptions:
        if not re.search(r"`tests/[^`]+`", row[-1]):
            problems.append(f"the assumption {row[0][:60]!r}... names no test that shows it here")

    cannot = table(page, "## What the stand-in host cannot show") or []
    if not any("dlopen" in row[0] and "constructor throws" in row[0] and "Natively only" in row[0] for row in cannot):
        problems.append("the table of what the stand-in cannot show has no row on a Permissions module whose "
                        "constructor throws out of dlopen, natively only")

    for problem in problems:
        print("FAIL:", problem)
    if problems:
        sys.exit(1)
    print(f"PASS: {page_path}: {len(paths)} paths, {cited_tests} tests cited, {len(assumptions)} assumptions, "
          f"{len(cannot)} things the stand-in cannot show")


if __name__ == "__main__":
    main()
