#!/usr/bin/env python3
"""A script is read as a stream: the server's peak resident memory over a script of 10^6
lines is within 1.3 times its peak over 10^4 lines of the same kind (a ratio of two runs'
ru_maxrss, not a timing).

  script_memory.py --server EXE

Each script is mostly comments (read and passed over, quick), with chat lines and a command now
and then, so that every kind of line is read and run; the output goes nowhere. Both runs must end with exit 0.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

LIMIT = 1.3


def write_script(path, lines):
    block = "# a comment\n" * 90 + "hello there\n" * 8 + "/sdc 2 45\n.aim Ada Rexy\n"  # 100 lines
    with open(path, "w", encoding="utf-8") as file:
        for _ in range(lines // 100):
            file.write(block)


def peak_kib(command):
    """The peak resident memory of one run of `command`, in KiB, from its own rusage."""
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    errors = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        print(f"FAIL: {' '.join(command)} ended with {process.returncode}: {errors.decode('utf-8', 'replace')}")
        sys.exit(1)
    return usage.ru_maxrss


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    options = parser.parse_args()
    scratch = tempfile.mkdtemp()
    try:
        peaks = {}
        for lines in (10**4, 10**6):
            path = os.path.join(scratch, f"{lines}.script")
            write_script(path, lines)
            peaks[lines] = peak_kib([options.server, "--json", "--script", path])
            os.remove(path)
            print(f"{lines} script lines: peak resident memory {peaks[lines]} KiB")
        ratio = peaks[10**6] / peaks[10**4]
        print(f"ratio {ratio:.2f} (at most {LIMIT})")
        if ratio > LIMIT:
            print(f"FAIL: the peak over 10^6 lines is {ratio:.2f} times the peak over 10^4 lines")
            sys.exit(1)
        print("PASS")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
