#!/usr/bin/env python3
"""Every test's name, as ctest lists it, is the same in every build: none holds the bytes of a
value that GoogleTest prints without a printer of its own ("56-byte object <42-24 3F-48 ...>",
pointers among them), which change from build to build and make a test impossible to name in
`ctest -R`.

  check_test_names.py BUILD_DIR
"""
import re
import subprocess
import sys


def main():
    result = subprocess.run(["ctest", "--test-dir", sys.argv[1], "-N"], capture_output=True, text=True)
    names = re.findall(r"^\s*Test\s+#\d+: (.*)$", result.stdout, re.MULTILINE)
    if result.returncode != 0 or len(names) < 10:
        print(f"FAIL: ctest -N gave exit {result.returncode} and {len(names)} names: {result.stderr.strip()}")
        sys.exit(1)
    raw = [name for name in names if re.search(r"\d+-byte object <|0x[0-9a-fA-F]{6,}", name)]
    for name in raw:
        print(f"FAIL: {name}\n  (the test's parameter has no PrintTo: give its type one that prints its name)")
    if raw:
        sys.exit(1)
    print(f"PASS: {len(names)} test names, none holding a value's bytes")


if __name__ == "__main__":
    main()
