#!/usr/bin/env python3
"""The mutation stage on its own small project (fixture/), where every verdict is known:
- the whole fixture: bounds.cpp's two mutants killed by the only test that reaches them, a test
  that must run alone (RUN_SERIAL) and is measured all the same,
  larger.cpp's '>=' -> '>' skipped as equivalent through the list and its other mutant killed,
  loop.cpp's two endless loops killed by their test's own time limit (and no swap of a declaration
  with the loop that uses it, nor of its two declarations set from literals, which no behaviour
  could tell apart), token.cpp's one mutant counted as not compiled, untested.cpp's one mutant
  reported as not reached without a build, and the run fails for it; a test of a tool (label
  tools), which fails, is never run;
- next.cpp: a quicker test that fails once, then passes alone on the same build, is left out, and
  the test that holds the line, run after it, kills each mutant;
- limit.cpp: the mutants of two constants' initialisers (lines without counters), the second
  reckoned from the first, killed by the one test that reaches the line that reads them;
- product.h: a consteval function's mutants, a line without counters, killed by the whole
  suite's check that compiles the sources (confirmed with the mutant still in them), the one
  test run as the build's code is the unchanged build's;
- same.cpp: a mutant whose build's code is the unchanged build's, on both platforms: it survives
  with no test run, and is listed as equivalent;
- kinds.cpp: each new kind of fault (operand removal, catch removal, string change, integer
  type, conversion sibling, if body and else removal, arithmetic swap) made and killed;
- platform.cpp: its line only the Windows build compiles mutated and killed under Wine by the
  only Windows test that reaches it (each Windows test's coverage measured under Wine), and the
  native survivor 'strtoll' -> 'strtol' tried under Wine too, where it is killed by a case of a
  program whose cases run together in one process (then again as ctest runs it, and alone):
  listed as equivalent, that entry is stale and fails the run; larger.cpp's equivalent passes
  the Windows tests that reach it, two of them cases run together in one process;
- after a change of platform.cpp and larger.cpp alone, their Windows mutants run the tests that
  reached them before while the coverage of those tests is measured again, and kinds.cpp's
  native survivor the test that reached its line and those measured again;
- without untested.cpp and kinds.cpp the same list makes the run pass;
- an entry of the list that matches nothing, and one whose mutant a test kills, are reported
  and fail the run;
- --changed BASE takes only the changed lines, and says so when nothing changed;
- after a change of one unit of the product alone, only the tests that reached it have their
  coverage measured again;
- bad input (a path outside the product, a broken list, an unknown base) is one error line,
  exit 2;
- an interrupt (Ctrl-C) while the copies build stops the run, exit 130;
- an unchanged Windows suite that fails is one error line, exit 2, while other copies wait;
- `./dev mutate --help` reaches the tool.
Nothing is left behind: every run's worker copies and this check's scratch folder are gone.

  check_mutate.py
"""
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "mutate.py")
# The checkers' one way to gather and report problems, beside the server's checkers.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "server"))
sys.dont_write_bytecode = True
from checks import check, report  # noqa: E402


def run(scratch, root, *args, equivalent=None, windows=False):
    command = [sys.executable, TOOL, "--root", root, "--product", "product", "-j", "2",
               *([] if windows else ["--no-windows"]),
               "--temp", os.path.join(scratch, "work"),
               "--equivalent", equivalent or os.path.join(root, "equivalent.txt"), *args]
    os.makedirs(os.path.join(scratch, "work"), exist_ok=True)
    result = subprocess.run(command, capture_output=True, text=True, cwd=root, timeout=600)
    left = os.listdir(os.path.join(scratch, "work"))
    check(not left, f"mutate {' '.join(args)} left {left} behind")
    return result


def table(stdout, which="file"):
    """{file or kind: (killed, survived, not reached, not compiled, equivalent)} from one of the
    report's two tables."""
    rows = {}
    current = None
    for line in stdout.splitlines():
        parts = line.rsplit(None, 5)
        if line.startswith(("file ", "kind ")):
            current = line.split()[0]
        elif len(parts) == 6 and all(p.isdigit() for p in parts[1:]) and current == which:
            rows[parts[0]] = tuple(int(p) for p in parts[1:])
    return rows


def survivors(stdout):
    return [line for line in stdout.splitlines() if line.startswith("product/") and ": " in line]


def main():
    scratch = tempfile.mkdtemp(prefix="scalewash-mutate-check-")
    try:
        # A copy of the fixture in a git repository of its own, so that --changed has a history.
        root = os.path.join(scratch, "fixture")
        shutil.copytree(os.path.join(HERE, "fixture"), root, ignore=shutil.ignore_patterns("build"))
        # A file of bytes that are no UTF-8 text (as a case file may hold), changed beside the
        # product below: the diff --changed reads holds them.
        with open(os.path.join(root, "bytes.dat"), "wb") as file:
            file.write(b"\xff\xfe before\n")
        # The tools the Windows build runs its test with, beside the fixture's toolchain file.
        os.makedirs(os.path.join(root, "cmake"))
        for tool in ("wine-run", "wine-prefix"):
            shutil.copy2(os.path.join(HERE, "..", "..", "cmake", tool), os.path.join(root, "cmake", tool))
        git = ["git", "-C", root, "-c", "user.name=check", "-c", "user.email=check@example.invalid"]
        for step in (["init", "-q", "-b", "main"], ["add", "."], ["commit", "-q", "-m", "fixture"]):
            subprocess.run(git + step, check=True, capture_output=True)

        log = os.path.join(scratch, "verdicts.log")
        wine_list = os.path.join(scratch, "wine.txt")
        with open(os.path.join(root, "equivalent.txt"), encoding="utf-8") as file:
            listed_text = file.read()
        with open(wine_list, "w", encoding="utf-8") as file:
            file.write(listed_text + "\nproduct/kinds.cpp:23: 'strtoll' -> 'strtol' in 'std::strtoll(text, nullptr, 10)'\n"
                       "    source: long long Parse(const char* text) { return std::strtoll(text, nullptr, 10); }\n"
                       "    why: wrong: long is as wide as long long natively, not on Windows\n")
        whole = run(scratch, root, "--log", log, equivalent=wine_list, windows=True)
        out = whole.stdout
        check(whole.returncode == 1, f"the whole fixture exits {whole.returncode}, not 1: {whole.stderr[-400:]}")
        expected = {"product/bounds.cpp": (2, 0, 0, 0, 0), "product/larger.cpp": (1, 0, 0, 0, 1),
                    "product/loop.cpp": (8, 0, 0, 0, 0), "product/token.cpp": (0, 0, 0, 1, 0),
                    "product/untested.cpp": (0, 0, 1, 0, 0), "product/kinds.cpp": (50, 0, 0, 0, 0),
                    "product/platform.cpp": (8, 0, 0, 0, 0), "product/next.cpp": (4, 0, 0, 0, 0),
                    "product/product.h": (5, 0, 0, 0, 0), "product/limit.cpp": (9, 0, 0, 0, 0),
                    "product/same.cpp": (2, 0, 0, 0, 1), "all": (89, 0, 1, 1, 2)}
        check(table(out) == expected, f"the whole fixture's table is {table(out)}, not {expected}:\n{out}")
        kinds = table(out, "kind")
        for kind in ("operand removal", "catch removal", "string", "integer type", "conversion", "if body removal",
                     "else removal", "arithmetic", "integer (windows)", "return value (windows)"):
            check(kinds.get(kind, (0,))[0] >= 1, f"no mutant of the kind '{kind}' is killed: {kinds.get(kind)}")
        check(survivors(out) == ["product/untested.cpp:4: 'return value' -> 'return {}'  (not reached by any test)"],
              f"the survivors printed are {survivors(out)}")
        check("wine.txt:11: listed as equivalent, but a test kills it" in out and "under Wine" in out,
              f"the entry killed under Wine is not reported stale:\n{out}")
        verdicts = {}
        if os.path.exists(log):
            with open(log, encoding="utf-8") as file:
                verdicts = {line.split("\t")[1]: line.split("\t")[::2] for line in file.read().splitlines()}
        for change in ["product/loop.cpp:9: removed 'i += step;'", "product/loop.cpp:7: '1' -> '0' in 'int step = 1'"]:
            check(verdicts.get(change) == ["killed", "by loop (Timeout) (1 of 14 tests reach the line)"],
                  f"the endless loop of {change} is logged as {verdicts.get(change)}")
        check(verdicts.get("product/bounds.cpp:4: '<' -> '<=' in 'value < limit'") ==
              ["killed", "by bounds (Failed) (1 of 14 tests reach the line)"],
              f"bounds.cpp's mutant is not killed by the only test that reaches it: {verdicts}")
        # A test that fails once, then passes alone on the same build, is no verdict: it is left out,
        # and the test that holds the line, run after it, kills.
        once = [verdict for change, verdict in verdicts.items() if change.startswith("product/next.cpp:")
                and "once failed once, then passed alone on the same build" in verdict[1]]
        check(once and all(verdict[0] == "killed" and verdict[1].startswith("by next (Failed)") for verdict in once),
              f"next.cpp's mutants are logged as {[v for c, v in verdicts.items() if c.startswith('product/next.cpp')]}")
        # A check that compiles the sources decides while the mutant is in them: its failure is
        # confirmed before the source is put back.
        check(verdicts.get("product/product.h:45: '*' -> '/' in 'value * 2'") ==
              ["killed", "by twice_check (Failed) (the whole suite: the line has no counters); the build's code is the "
               "unchanged build's: only the 1 test that runs none of it ran"],
              f"product.h's mutant is logged as {[v for c, v in verdicts.items() if c.startswith('product/product.h')]}")
        # A constant's initialiser has no counters: the tests that reach the lines that read it,
        # through the second constant reckoned from it, decide (with the check of the sources,
        # which runs no product code), not the whole suite.
        for change in ["product/limit.cpp:6: '3' -> '4' in 'constexpr int kBase = 3'",
                       "product/limit.cpp:7: '2' -> '3' in 'kBase * 2'"]:
            check(verdicts.get(change) == ["killed", "by limit (Failed) (2 of 14 tests reach where the constant is read)"],
                  f"{change} is logged as {verdicts.get(change)}")
        check(verdicts.get("product/untested.cpp:4: 'return value' -> 'return {}'") ==
              ["not reached", "no test reaches the line"], f"untested.cpp's mutant is logged as {verdicts}")
        # Under Wine, each mutant runs the Windows tests that reach its line there: the cases of
        # one program together in one process; a case that fails so is run again as ctest runs
        # it, and alone, before it counts.
        for change, verdict in [("product/platform.cpp:6: '32' -> '31' in '32'",
                                 ["killed", "by platform (Failed) under Wine (1 of 14 tests reach the line)"]),
                                ("product/kinds.cpp:23: 'strtoll' -> 'strtol' in 'std::strtoll(text, nullptr, 10)'",
                                 ["killed", "by Cases.parse (Failed) under Wine (1 of 14 tests reach the line)"]),
                                ("product/same.cpp:6: 'int32_t' -> 'uint32_t' in 'static_cast<std::int32_t>('",
                                 ["survived", "the build's code is the unchanged build's"]),
                                ("product/larger.cpp:4: '>=' -> '>' in 'a >= b'",
                                 ["survived", "3 tests, 2 of them together in 1 process"])]:
            check(verdicts.get(change) == verdict, f"{change} is logged as {verdicts.get(change)}, not as {verdict}")
        check("1 not reached" in whole.stderr and "done" in whole.stderr, f"no progress line: {whole.stderr[-400:]}")

        # After a change of product units alone, the Windows mutants do not wait for the coverage
        # of the tests that reached them to be measured again: they run those tests, and the
        # measure is kept for the next run.
        # (larger.cpp's listed equivalent, which survives so, is tried once that measure is known
        # on any test it selects beyond those: there are none.) A mutant of a file that did not
        # change runs the tests that reached its line, and those measured again.
        originals = {}
        for name, comment in [("platform.cpp", "// The width of long, in bits.\n"), ("larger.cpp", "// Either.\n")]:
            path = os.path.join(root, "product", name)
            with open(path, encoding="utf-8") as file:
                originals[path] = file.read()
            with open(path, "a", encoding="utf-8") as file:
                file.write(comment)
        windows_log = os.path.join(scratch, "windows-verdicts.log")
        widened = run(scratch, root, "product/platform.cpp", "product/larger.cpp", "product/kinds.cpp", "--log",
                      windows_log, windows=True)
        with open(windows_log, encoding="utf-8") as file:
            verdicts = {line.split("\t")[1]: line.split("\t")[::2] for line in file.read().splitlines()}
        check(widened.returncode == 0 and table(widened.stdout).get("product/platform.cpp") == (8, 0, 0, 0, 0) and
              table(widened.stdout).get("product/larger.cpp") == (1, 0, 0, 0, 1) and
              "the Windows mutants run the tests that reached the changed units before the change" in widened.stderr and
              "each Windows test's coverage measured (4 of 14 tests" in widened.stderr,
              f"after a change of platform.cpp and larger.cpp alone the run exits {widened.returncode}:\n"
              f"{widened.stdout}{widened.stderr[-800:]}")
        check(verdicts.get("product/platform.cpp:6: '32' -> '31' in '32'") ==
              ["killed", "by platform (Failed) under Wine (4 of 14 tests reached the line or a changed file before "
               "the change)"], f"platform.cpp's Windows mutant is logged as {verdicts}")
        # A line of a file that did not change: the test that reached it, and those measured again.
        check(verdicts.get("product/kinds.cpp:23: 'strtoll' -> 'strtol' in 'std::strtoll(text, nullptr, 10)'") ==
              ["killed", "by Cases.parse (Failed) under Wine (5 of 14 tests reached the line or a changed file "
               "before the change)"], f"kinds.cpp's native survivor is logged under Wine as {verdicts}")
        for path, text in originals.items():
            with open(path, "w", encoding="utf-8") as file:
                file.write(text)

        listed = run(scratch, root, "product/bounds.cpp", "product/larger.cpp", "product/token.cpp")
        check(listed.returncode == 0, f"without the unlisted survivor the run exits {listed.returncode}, not 0:\n"
              f"{listed.stdout}{listed.stderr[-400:]}")
        check(table(listed.stdout).get("product/larger.cpp") == (1, 0, 0, 0, 1),
              f"larger.cpp's row is {table(listed.stdout).get('product/larger.cpp')}")

        listing = run(scratch, root, "--list", "product/", windows=True)
        listed_lines = [line for line in listing.stdout.splitlines() if line.startswith("product/")]
        check(listing.returncode == 0 and len(listed_lines) == 93 and
              "product/loop.cpp:9: removed 'i += step;'  [statement removal]" in listed_lines and
              "product/platform.cpp:6: '32' -> '31' in '32'  [integer, windows]" in listed_lines and
              not any("swapped 'int i = 0;'" in line for line in listed_lines),
              f"--list of the folder exits {listing.returncode} and lists {listed_lines}")

        # With more CPUs than mutants, each mutant runs several of its steps at once (here the
        # cases of one program in one process beside a batch of one test): the same verdicts.
        wide = run(scratch, root, "product/larger.cpp", "-j", "8")
        check(wide.returncode == 0 and table(wide.stdout).get("product/larger.cpp") == (1, 0, 0, 0, 1),
              f"larger.cpp on 8 CPUs exits {wide.returncode}:\n{wide.stdout}{wide.stderr[-400:]}")

        stale_list = os.path.join(scratch, "stale.txt")
        with open(stale_list, "w", encoding="utf-8") as file:
            file.write("product/larger.cpp:4: '>=' -> '>' in 'a >= b'\n"
                       "    source: int Larger(int a, int b) { return a >= b ? a : b; }\n"
                       "    why: equal values give the same result\n"
                       "product/larger.cpp:9: '<' -> '<=' in 'a < b'\n"
                       "    source: return a < b;\n"
                       "    why: a line that is not there\n"
                       "product/bounds.cpp:4: '<' -> '<=' in 'value < limit'\n"
                       "    source: bool Below(int value, int limit) { return value < limit; }\n"
                       "    why: wrong: a test kills it\n")
        stale = run(scratch, root, "product/larger.cpp", "product/bounds.cpp", equivalent=stale_list)
        check(stale.returncode == 1, f"a stale list exits {stale.returncode}, not 1")
        check("stale.txt:4: matches no mutant of product/larger.cpp" in stale.stdout,
              f"the entry that matches nothing is not reported:\n{stale.stdout}")
        check("stale.txt:7: listed as equivalent, but a test kills it" in stale.stdout,
              f"the entry whose mutant is killed is not reported:\n{stale.stdout}")

        nothing = run(scratch, root, "--changed", "HEAD")
        check(nothing.returncode == 0 and "nothing to do" in nothing.stdout,
              f"--changed with no change exits {nothing.returncode}: {nothing.stdout}{nothing.stderr[-300:]}")
        bounds = os.path.join(root, "product", "bounds.cpp")
        with open(bounds, encoding="utf-8") as file:
            text = file.read()
        with open(bounds, "w", encoding="utf-8") as file:
            file.write(text.replace("value < limit", "limit > value"))
        with open(os.path.join(root, "bytes.dat"), "wb") as file:
            file.write(b"\xff\xfe after\n")
        changed = run(scratch, root, "--changed", "main")
        check(changed.returncode == 0, f"--changed on a killed change exits {changed.returncode}:\n{changed.stdout}")
        check(table(changed.stdout) == {"product/bounds.cpp": (2, 0, 0, 0, 0), "all": (2, 0, 0, 0, 0)},
              f"--changed made other mutants than the two of the changed line:\n{changed.stdout}")

        # Only a unit of the product changed since the last measure: only the tests that reached
        # it are measured again (larger, Cases.larger and Cases.larger_again), the others' kept.
        larger = os.path.join(root, "product", "larger.cpp")
        with open(larger, "a", encoding="utf-8") as file:
            file.write("// The larger of the two.\n")
        again = run(scratch, root, "product/larger.cpp")
        check(again.returncode == 0 and table(again.stdout).get("product/larger.cpp") == (1, 0, 0, 0, 1),
              f"after a change of larger.cpp alone its run exits {again.returncode}:\n{again.stdout}")
        check("only the tests that reached product/larger.cpp are measured again" in again.stderr and
              "coverage measured (3 of 14 tests" in again.stderr,
              f"after a change of larger.cpp alone the coverage is measured so: {again.stderr[-600:]}")

        for args, says in [(["no/such/file.cpp"], "is outside the product"),
                           (["--changed", "no-such-base"], "no-such-base"),
                           (["-j", "0"], "--jobs takes a positive number")]:
            bad = run(scratch, root, *args)
            lines = bad.stderr.strip().splitlines()
            check(bad.returncode == 2 and len(lines) == 1 and lines[0].startswith("mutate: error:") and says in lines[0],
                  f"mutate {' '.join(args)} exits {bad.returncode} and says {bad.stderr!r}")
        broken_list = os.path.join(scratch, "broken.txt")
        with open(broken_list, "w", encoding="utf-8") as file:
            file.write("product/larger.cpp:4: '>=' -> '>' in 'a >= b'\n    why: no source line\n")
        broken = run(scratch, root, equivalent=broken_list)
        check(broken.returncode == 2 and "broken.txt:1: the entry needs a 'source:' line" in broken.stderr,
              f"a broken list exits {broken.returncode} and says {broken.stderr!r}")

        # The unchanged Windows suite failing (a test that fails each time it runs) is one error
        # line and exit 2, however many Windows copies wait for it.
        failing = os.path.join(scratch, "failing-on-windows")
        shutil.copytree(root, failing, ignore=shutil.ignore_patterns("build"))
        with open(os.path.join(failing, "CMakeLists.txt"), "a", encoding="utf-8") as file:
            file.write("if(WIN32)\n  add_test(NAME only_on_windows COMMAND product_test no-such-part)\nendif()\n")
        fails = run(scratch, failing, "product/platform.cpp", "-j", "4", windows=True)
        check(fails.returncode == 2 and "the unchanged tree fails its Windows tests" in fails.stderr and
              "only_on_windows" in fails.stderr,
              f"a failing unchanged Windows suite exits {fails.returncode} and says {fails.stderr[-400:]!r}")

        # Ctrl-C as the terminal sends it, once the first copy is being built.
        work = os.path.join(scratch, "work")
        process = subprocess.Popen([sys.executable, TOOL, "--root", root, "--product", "product", "-j", "2",
                                    "--temp", work], cwd=root, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True)
        first = process.stderr.readline()
        process.send_signal(signal.SIGINT)
        rest, errors = process.communicate(timeout=300)
        check("building the first copy" in first, f"the run began with {first!r}")
        check(process.returncode == 130 and "interrupted" in errors,
              f"an interrupted run exits {process.returncode} and says {errors[-300:]!r}")
        check(not os.listdir(work), f"an interrupted run left {os.listdir(work)} behind")

        dev = subprocess.run([os.path.join(HERE, "..", "..", "dev"), "mutate", "--help"], capture_output=True,
                             text=True, timeout=600)
        check(dev.returncode == 0 and "--changed" in dev.stdout,
              f"./dev mutate --help exits {dev.returncode}: {dev.stderr[-300:]!r}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    check(not glob.glob(scratch), f"{scratch} is left behind")

    report("killed, equivalent, not compiled, not reached, each kind, the Windows build under Wine, stale entries, "
           "--changed and bad input")


if __name__ == "__main__":
    main()
