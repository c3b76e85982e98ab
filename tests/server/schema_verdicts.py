#!/usr/bin/env python3
"""The config schema against the plugin: each config file goes through
scalewash-server --check-config --json (the plugin's verdict) and through a JSON Schema
2020-12 validator (the schema's verdict), and the two must agree.

  schema_verdicts.py --schema FILE --server EXE [--emulator ARG]... -- CONFIG...

A file the plugin cannot read as JSON (a parse error, a number out of range) has no first
value to validate and is only counted. The plugin's verdict must be a registered command
(the schema must accept the file) or a type error (the schema must reject it); the run must
end with the host allocator balanced. Both verdicts must occur among the files.
"""
import argparse
import json
import subprocess
import sys

try:
    import jsonschema
except ImportError:
    print("FAIL: python3-jsonschema is not installed (./dev test installs it; apt-get install python3-jsonschema)")
    sys.exit(1)


def plugin_verdict(command, path):
    result = subprocess.run(command + ["--json", "--check-config", path], capture_output=True)
    events = [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()]
    if len(events) != 2 or events[0].get("event") != "check_config" or \
            events[1] != {"event": "memory", "live_blocks": 0, "live_bytes": 0}:
        raise SystemExit(f"FAIL: {path}: the check gave {events} (exit {result.returncode}), "
                         "not a verdict and a balanced allocator")
    return events[0]


def first_value(path):
    with open(path, encoding="utf-8-sig") as file:
        text = file.read()
    value, _ = json.JSONDecoder().raw_decode(text.lstrip(" \t\r\n"))
    return value


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--schema", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--emulator", action="append", default=[])
    parser.add_argument("configs", nargs="+")
    options = parser.parse_args()

    with open(options.schema, encoding="utf-8") as file:
        schema = json.load(file)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    command = [e for e in options.emulator if e] + [options.server]

    problems, seen = [], {"accepted": 0, "rejected": 0, "not JSON": 0}
    for path in options.configs:
        verdict = plugin_verdict(command, path)
        if verdict.get("registered") is True:
            want = "accepted"
        elif "type_error" in verdict.get("error", ""):
            want = "rejected"
        elif "parse_error" in verdict.get("error", "") or "out_of_range" in verdict.get("error", ""):
            seen["not JSON"] += 1
            print(f"{path}: the plugin cannot read it as JSON ({verdict['error']}): not validated")
            continue
        else:
            problems.append(f"{path}: the plugin's verdict {verdict} is neither a command nor a config error")
            continue
        errors = [e.message for e in validator.iter_errors(first_value(path))]
        got = "rejected" if errors else "accepted"
        seen[want] += 1
        print(f"{path}: plugin {want}, schema {got}" + (f" ({'; '.join(errors)})" if errors else ""))
        if got != want:
            problems.append(f"{path}: the plugin's verdict is {want} ({verdict}), the schema's is {got} {errors}")
    if not seen["accepted"] or not seen["rejected"]:
        problems.append(f"the configs must give both verdicts, got {seen}")
    for problem in problems:
        print("FAIL:", problem)
    if problems:
        sys.exit(1)
    print("PASS:", seen)


if __name__ == "__main__":
    main()
