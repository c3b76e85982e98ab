#!/usr/bin/env python3
"""The tests' Python, as cmake/TestPython.cmake picks it: a python3 first in PATH (here a shim
that, like a bare pyenv or virtualenv, lacks jsonschema) does not displace /usr/bin/python3,
which ./dev provisions; one named with -DPython3_EXECUTABLE is taken, and configuring says
in one warning that it lacks jsonschema and what to do.

  check_test_python.py SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile

# The checkers' one way to gather and report problems, beside the server's checkers.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "server"))
sys.dont_write_bytecode = True
from checks import check, report  # noqa: E402


def configure(source, build, path, *definitions):
    env = dict(os.environ, PATH=path)
    result = subprocess.run(["cmake", "-S", source, "-B", build, *definitions], capture_output=True, text=True, env=env)
    return result.returncode, result.stdout + result.stderr


def main():
    src = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as scratch:
        shims = os.path.join(scratch, "shims")
        os.mkdir(shims)
        shim = os.path.join(shims, "python3")
        with open(shim, "w") as file:
            # Python without its site packages: no jsonschema.
            file.write("#!/bin/sh\nexec /usr/bin/python3 -S \"$@\"\n")
        os.chmod(shim, 0o755)
        project = os.path.join(scratch, "project")
        os.mkdir(project)
        with open(os.path.join(project, "CMakeLists.txt"), "w") as file:
            file.write("cmake_minimum_required(VERSION 3.25)\nproject(probe LANGUAGES NONE)\n"
                       f"include({src}/cmake/TestPython.cmake)\n"
                       'message(STATUS "picked: ${Python3_EXECUTABLE}")\n')
        path = shims + os.pathsep + os.environ.get("PATH", "")

        code, output = configure(project, os.path.join(scratch, "first"), path)
        check(code == 0 and "picked: /usr/bin/python3" in output
              and "the tests' Python: /usr/bin/python3 (with jsonschema)" in output and "Warning" not in output,
              f"with a python3 shim first in PATH: exit {code}\n{output}")

        code, output = configure(project, os.path.join(scratch, "named"), path, f"-DPython3_EXECUTABLE={shim}")
        check(code == 0 and f"picked: {shim}" in output
              and f"the tests' Python {shim} has no jsonschema module" in output
              and "-DPython3_EXECUTABLE=/usr/bin/python3" in output,
              f"with -DPython3_EXECUTABLE={shim}: exit {code}\n{output}")

    report("/usr/bin/python3 before PATH; a named Python without jsonschema is told")


if __name__ == "__main__":
    main()
