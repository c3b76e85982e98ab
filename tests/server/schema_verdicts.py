#!/usr/bin/env python3
"""The config schema against the plugin: each config file goes through
scalewash-server --check-config --json (the plugin's verdict) and through a JSON Schema
2020-12 validator (the schema's verdict), and the two must agree as the schema's description
promises: the schema accepts a file exactly when the checker says ok (the command registered,
and a player can type it), except for a number beyond the range of a double and an escape of
half a surrogate pair, which the plugin refuses anywhere in the file.

  schema_verdicts.py --schema FILE --server EXE [--emulator ARG]... [--generate N] [--seed S]
                     [--cases DIR] -- [CONFIG...]

--cases DIR   also the [config] of each server case DIR/*.case (run_server.py reads them).

Always also the few files of KEPT, each of which once got the wrong verdict here.

--generate N  also N configs made at random from the seed S (default 26): roots of every type,
              "$schema" of every type, each setting of every type, commands with and without
              spaces and control characters, numbers out of range and lone surrogates in ignored
              members, duplicate members, a byte-order mark, text after the first value and a few
              cut short. A failure names the seed and the file's text, so it reproduces.

A file whose first value Python cannot read as JSON has no value to validate and is only
counted. For one it can, the plugin's verdict must be a registered command without warning
(the schema must accept it), a warning that no player can type the command or a type error
(the schema must refuse it), or, only for a file holding one of the two exceptions, an
out_of_range.406 (the number) or a parse_error.101 (the surrogate). For a type error the
checker's place must be one the schema finds an error at (see place_problem). Each run must end
with the host allocator balanced. Both verdicts must occur among the files, and a placed type
error too.
"""
import argparse
import concurrent.futures
import json
import math
import os
import random
import re
import subprocess
import sys
import tempfile

# The module beside this one, read from the source tree, which a test leaves as it was.
sys.dont_write_bytecode = True
from run_server import read_case  # noqa: E402

try:
    import jsonschema
except ImportError:
    print(f"FAIL: {sys.executable} has no jsonschema module (apt-get install python3-jsonschema, for "
          "/usr/bin/python3; ./dev test installs it)")
    sys.exit(1)


def plugin_verdict(command, path):
    result = subprocess.run(command + ["--json", "--check-config", path], capture_output=True)
    events = [json.loads(line) for line in result.stdout.decode("utf-8").split("\n") if line.strip()]
    if len(events) != 2 or events[0].get("event") != "check_config" or \
            events[1] != {"event": "memory", "live_blocks": 0, "live_bytes": 0}:
        return None, f"the check gave {events} (exit {result.returncode}), not a verdict and a balanced allocator"
    return events[0], None


class Exceptions:
    """What a first value holds that the plugin refuses and no schema can see."""

    def __init__(self):
        self.number = False
        self.surrogate = False

    def parse_float(self, text):
        value = float(text)
        self.number |= math.isinf(value)
        return value

    def parse_int(self, text):
        # The plugin reads an integer beyond 64 bits as a double.
        self.number |= math.isinf(float(text))
        return int(text)

    def walk(self, value):
        if isinstance(value, str):
            self.surrogate |= any("\ud800" <= c <= "\udfff" for c in value)
        elif isinstance(value, list):
            for item in value:
                self.walk(item)
        elif isinstance(value, dict):
            for key, item in value.items():
                self.walk(key)
                self.walk(item)


NOT_JSON = object()


def number_goes_on(number, rest):
    """Whether the plugin's reader, given a first value that is this number followed by rest,
    reads on into rest and refuses it: Python ends a number where its digits end (the "1" of
    "1e" or of "1.x"), the plugin's reader takes an "e" or a "." that may still belong to it and
    then wants a digit. After an exponent nothing belongs to the number, after a fraction only
    an exponent."""
    if "e" in number or "E" in number:
        return False
    ongoing = r"[eE](?![+-]?\d)" if "." in number else r"\.(?!\d)|[eE](?![+-]?\d)"
    return re.match(ongoing, rest) is not None


def first_value(data):
    """The first JSON value of the file's bytes as the plugin reads it (a UTF-8 byte-order mark
    skipped, no NaN or Infinity), with what it holds of the two exceptions; NOT_JSON when it is
    not JSON."""
    exceptions = Exceptions()

    def no_constant(name):
        raise ValueError(name)

    try:
        text = data.decode("utf-8-sig").lstrip(" \t\r\n")
        decoder = json.JSONDecoder(parse_float=exceptions.parse_float, parse_int=exceptions.parse_int,
                                   parse_constant=no_constant)
        value, end = decoder.raw_decode(text)
    except ValueError:
        return NOT_JSON, exceptions
    if isinstance(value, (int, float)) and not isinstance(value, bool) and number_goes_on(text[:end], text[end:]):
        return NOT_JSON, exceptions
    exceptions.walk(value)
    return value, exceptions


# ---- configs made at random ---------------------------------------------------------------

COMMANDS = ['"/sdc"', '"/paint"', '"Größe"', '"/😀"', '""', '" /sdc"', '"/sdc "', '"/s d c"', '" "', '"/sdc x"',
            r'"/sdc\t"', r'"/sdc\u0007"', r'"\u001b]0;x\u0007"', r'"/sd\u0085c"', r'"/sd\u007fc"',
            r'"/sdc\u0000 x"', r'"\u0000/sdc"', r'"/sdc\u00a0"', r'"/sd\ud83d\ude00c"', r'"/sdc\u0000"',
            r'"/sdc\n"', r'"a\"b"', r'"\\sdc"']
NUMBERS = ["0", "1", "-7", "45.9", "1e1", "1e-400", "1.7976931348623157e308", "18446744073709551616",
           "123456789012345678901234567890"]
STRINGS = ['"x"', '"./config.schema.json"', '""', r'"\ud83d\ude00"', '"Größe"', r'"\u0000"', '"true"']
# The two exceptions: beyond a double's range, half a surrogate pair.
OUT_OF_RANGE = ["1e400", "-1e400", "1" + "0" * 400]
LONE_SURROGATES = [r'"\ud800"', r'"\udc00x"', r'"x\ud83d"', r'"/sd\ud800c"']
KEYS = ["RequireAdmin", "RequirePermission", "Command", "requireadmin", "REQUIREPERMISSION", "command",
        "Scalewash", "scalewash", "$schema", "Other", "Größe"]


def generated(rng):
    def blank():
        return rng.choice(["", "", " ", "\n", "\t", "\r\n  "])

    def scalar():
        kind = rng.randrange(4)
        if kind == 0:
            return rng.choice(["null", "true", "false"])
        if kind == 1:
            return rng.choice(OUT_OF_RANGE if rng.random() < 0.02 else NUMBERS)
        if kind == 2:
            return rng.choice(LONE_SURROGATES if rng.random() < 0.02 else STRINGS)
        return rng.choice(COMMANDS)

    def value(depth):
        kind = rng.randrange(6 if depth < 3 else 4)
        if kind < 4:
            return scalar()
        if kind == 4:
            return "[" + ",".join(blank() + value(depth + 1) for _ in range(rng.randrange(4))) + "]"
        return obj({'"' + rng.choice(KEYS) + '"': value(depth + 1) for _ in range(rng.randrange(4))})

    def obj(members):
        items = list(members.items())
        if items and rng.random() < 0.1:
            items.append(rng.choice(items))  # a member twice: the last one counts
        rng.shuffle(items)
        return "{" + ",".join(f"{blank()}{k}{blank()}:{blank()}{v}" for k, v in items) + blank() + "}"

    def setting(name):
        roll = rng.random()
        if roll < 0.8:
            return rng.choice(COMMANDS) if name == "Command" else rng.choice(["true", "false"])
        if roll < 0.9:
            return rng.choice(["true", "false"] + COMMANDS)
        return value(2)

    scalewash = {}
    for name in ["RequireAdmin", "RequirePermission", "Command"]:
        if rng.random() < 0.8:
            key = name if rng.random() < 0.9 else rng.choice([name.lower(), name.upper()])
            scalewash['"' + key + '"'] = setting(name)
    for _ in range(rng.randrange(3)):
        scalewash['"' + rng.choice(KEYS[6:]) + '"'] = value(2)
    root = {}
    roll = rng.random()
    if roll < 0.85:
        root['"Scalewash"'] = obj(scalewash)
    elif roll < 0.95:
        root['"Scalewash"'] = value(1)
    if rng.random() < 0.4:
        root['"$schema"'] = rng.choice(STRINGS + NUMBERS + ["null", "true", "[]", "{}", '{"a": 1}'])
    for _ in range(rng.randrange(3)):
        root['"' + rng.choice(KEYS[3:]) + '"'] = value(1)
    text = obj(root) if rng.random() < 0.93 else value(0)
    text = blank() + text
    if rng.random() < 0.1:
        text += rng.choice([" // a comment", '{"Scalewash": 1}', " garbage", "\n"])
    if rng.random() < 0.05:
        text = text[:rng.randrange(len(text) + 1)]  # cut short
    if rng.random() < 0.05:
        text = "// a comment\n" + text
    data = text.encode("utf-8")
    return (b"\xef\xbb\xbf" + data) if rng.random() < 0.1 else data


# Files that once had this tool give the wrong verdict, checked on every run: a number whose
# "e" or "." the plugin reads on into (before and after a byte-order mark and a blank), and ones
# just like them that the plugin reads to the end.
KEPT = [b"\t1e", b"1e", b"\xef\xbb\xbf1e", b"\xef\xbb\xbf \t1e", b"1E+", b"1.", b"-0.5e-", b"1.x",
        b"1e5.", b"1.5.3", b"1 e", b'{"Scalewash": {"RequireAdmin": false}}1e']


# ---- the comparison ------------------------------------------------------------------------

def expected(verdict, exceptions):
    """What the schema must say, from the plugin's verdict: accepted, refused, or a problem."""
    error = verdict.get("error", "")
    if verdict.get("registered") is True:
        warning = verdict.get("warning")
        if warning is None:
            return "accepted", None
        if "no player can type" in warning:
            return "refused", None
        return None, f"a warning that is not about the file: {warning}"
    if "type_error" in error:
        return "refused", None
    if "out_of_range.406" in error and exceptions.number:
        return "out of range", None
    if "parse_error.101" in error and exceptions.surrogate:
        return "lone surrogate", None
    return None, f"the plugin refuses a file whose first value is JSON without either exception: {verdict}"


def place_problem(verdict, value, errors):
    """The checker names where a type error lies ("setting", a dotted path, none for the top
    level, and a "detail" of what the file holds on the way): the schema must find an error at
    the deepest point of that path the file holds (the setting itself, or the object that lacks
    it, or the member that is null there), and the detail must say what stops the path short."""
    setting = verdict.get("setting")
    path = setting.split(".") if setting is not None else []
    if setting is not None and not setting:
        return f"an empty setting in {verdict}"
    held, node = [], value
    for name in path:
        if not isinstance(node, dict) or name not in node:
            break
        held.append(name)
        node = node[name]
    places = sorted({tuple(error.absolute_path) for error in errors})
    if tuple(held) not in places:
        return f"the checker puts the error at {setting!r}, the schema at {places}: {verdict}"
    detail = verdict.get("detail", "")
    if not path:
        want = "the file's top level is of type"
    elif len(held) == len(path):
        want = ""
    elif node is None:
        want = "is null"
    else:
        want = f'has no "{path[len(held)]}"'
    if bool(want) != bool(detail) or want not in detail:
        return f"the detail must say {want!r}: {verdict}"
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--schema", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--emulator", action="append", default=[])
    parser.add_argument("--generate", type=int, default=0)
    parser.add_argument("--seed", type=int, default=26)
    parser.add_argument("--cases")
    parser.add_argument("configs", nargs="*")
    options = parser.parse_args()

    with open(options.schema, encoding="utf-8") as file:
        schema = json.load(file)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    command = [e for e in options.emulator if e] + [options.server]

    problems, seen = [], {"accepted": 0, "refused": 0, "out of range": 0, "lone surrogate": 0, "not JSON": 0,
                        "placed": 0}
    with tempfile.TemporaryDirectory() as scratch:
        given = list(options.configs)
        for name in sorted(os.listdir(options.cases)) if options.cases else []:
            sections = read_case(os.path.join(options.cases, name)) if name.endswith(".case") else {}
            if "config" in sections:
                path = os.path.join(scratch, name[:-len(".case")] + ".json")
                with open(path, "wb") as file:
                    file.write(sections["config"].data())
                given.append(path)
        files = [(path, None) for path in given]
        for number, data in enumerate(KEPT):
            path = os.path.join(scratch, f"kept-{number}.json")
            with open(path, "wb") as file:
                file.write(data)
            files.append((path, data))
        rng = random.Random(options.seed)
        for number in range(options.generate):
            path = os.path.join(scratch, f"generated-{number}.json")
            data = generated(rng)
            with open(path, "wb") as file:
                file.write(data)
            files.append((path, data))
        workers = 2 if options.emulator else min(8, os.cpu_count() or 1)
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            verdicts = list(pool.map(lambda entry: plugin_verdict(command, entry[0]), files))

        for (path, data), (verdict, trouble) in zip(files, verdicts):
            if data is None:
                name = path
            elif os.path.basename(path).startswith("kept-"):
                name = f"{os.path.basename(path)} (a file kept because it once failed) {data!r}"
            else:
                name = f"{os.path.basename(path)} (seed {options.seed}) {data!r}"
            if trouble:
                problems.append(f"{name}: {trouble}")
                continue
            if data is None:
                with open(path, "rb") as file:
                    data = file.read()
            value, exceptions = first_value(data)
            if value is NOT_JSON:
                # The plugin stops at the first fault it reads: a syntax error, or a number out
                # of range before it.
                seen["not JSON"] += 1
                if verdict.get("registered") is not False or not any(
                        kind in verdict.get("error", "") for kind in ("parse_error", "out_of_range.406")):
                    problems.append(f"{name}: not JSON, but the plugin's verdict is {verdict}")
                continue
            if (exceptions.number or exceptions.surrogate) and verdict.get("registered") is not False:
                problems.append(f"{name}: holds a number out of range or a lone surrogate, "
                                f"and the plugin started: {verdict}")
                continue
            want, trouble = expected(verdict, exceptions)
            if trouble:
                problems.append(f"{name}: {trouble}")
                continue
            seen[want] += 1
            if want not in ("accepted", "refused"):
                continue
            found = list(validator.iter_errors(value))
            errors = [e.message for e in found]
            got = "refused" if errors else "accepted"
            if "type_error" in verdict.get("error", "") and errors:
                trouble = place_problem(verdict, value, found)
                if trouble:
                    problems.append(f"{name}: {trouble}")
                    continue
                seen["placed"] += 1
            if data is not None and path in given:
                print(f"{path}: plugin {want}, schema {got}" + (f" ({'; '.join(errors)})" if errors else ""))
            if got != want:
                problems.append(f"{name}: the plugin's verdict is {verdict}, so the schema must have {want} it; "
                                f"it {got} it {errors}")
    if not seen["accepted"] or not seen["refused"]:
        problems.append(f"the configs must give both verdicts, got {seen}")
    if not seen["placed"]:
        problems.append(f"no type error was placed by the checker: {seen}")
    if options.generate and not (seen["out of range"] and seen["lone surrogate"]):
        problems.append(f"the generated configs must hold both a number out of range and a lone surrogate: {seen}")
    for problem in problems[:20]:
        print("FAIL:", problem)
    if problems:
        print(f"FAIL: {len(problems)} problems (seed {options.seed})")
        sys.exit(1)
    print(f"PASS: {seen} (seed {options.seed})")


if __name__ == "__main__":
    main()
