"""What a checker finds wrong, gathered, so that one run reports every problem at its end."""
import sys

problems = []


def check(ok, text):
    if not ok:
        problems.append(text)


def report(summary):
    """Prints each problem and exits 1, or prints "PASS: summary"."""
    for problem in problems:
        print("FAIL:", problem)
    if problems:
        sys.exit(1)
    print("PASS: " + summary)
