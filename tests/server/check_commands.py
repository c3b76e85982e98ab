#!/usr/bin/env python3
"""The checker's verdict on a plugin that starts: "ok" only for a command a player can type as
one word and, while "RequirePermission" is true, only with a Permissions module to ask. Each
case goes through scalewash-server --check-config, in text and in --json; its line must be the
one below, with no control character reaching the terminal, the exit code 0, and the run must
end with the host allocator balanced. For a command with a space, a player typing it is then
shown not to reach the plugin: the line is ordinary chat.

  check_commands.py --server EXE [--emulator ARG]...

Natively it also checks a server whose folder holds no plugin module (exit 4); under an
emulator the unpacked kit's test does.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

# The module beside this one, read from the source tree, which a test leaves as it was.
sys.dont_write_bytecode = True
from checks import check, report  # noqa: E402

SPACE = ", which no player can type as one word: it holds a space, and a chat line is cut into words at its spaces"
REFUSAL = "\"You don't have permissions to use this command\""
MISSING = ("\"RequirePermission\" is true, but no Permissions module is loaded (the stand-in host loads it from the "
           "permissions folder beside the server): nobody can use the command, and {who} who types it is told "
           + REFUSAL)

# name | "Command" as JSON text | the line (after "warning: " or "ok: ")
COMMANDS = [
    ("plain", r'"/sdc"', 'ok: the command is registered as "/sdc"'),
    ("letters outside ASCII", r'"Größe"', 'ok: the command is registered as "Größe"'),
    ("empty", r'""', 'warning: the command is registered as "", which no player can type'),
    ("leading space", r'" /sdc"', 'warning: the command is registered as " /sdc"' + SPACE),
    ("trailing space", r'"/sdc "', 'warning: the command is registered as "/sdc "' + SPACE),
    ("spaces inside", r'"/s d c"', 'warning: the command is registered as "/s d c"' + SPACE),
    ("a space alone", r'" "', 'warning: the command is registered as " "' + SPACE),
    ("two words", r'"/sdc x"', 'warning: the command is registered as "/sdc x"' + SPACE),
    ("a tab", r'"/sdc\t"', 'warning: the command is registered as "/sdc\\u0009", which no player can type as one '
                           'word: it holds the control character \\u0009'),
    ("a terminal's title sequence", r'"/sdc\u001b]0;x\u0007"',
     'warning: the command is registered as "/sdc\\u001b]0;x\\u0007", which no player can type as one word: it holds '
     'the control character \\u001b'),
    ("delete", r'"/sd\u007fc"', 'warning: the command is registered as "/sd\\u007fc", which no player can type as '
                                'one word: it holds the control character \\u007f'),
    ("a C1 control", r'"/sd\u0085c"', 'warning: the command is registered as "/sd\\u0085c", which no player can '
                                      'type as one word: it holds the control character \\u0085'),
    ("quote and backslash, then a space", r'"a\"b\\c d"', r'warning: the command is registered as "a\"b\\c d"' + SPACE),
    # The plugin's text ends at a zero character: what follows never counts.
    ("a zero character, then a space", r'"/sdc\u0000 x"', 'ok: the command is registered as "/sdc"'),
    ("a zero character first", r'"\u0000/sdc"', 'warning: the command is registered as "", which no player can type'),
]

WORLD_WITHOUT_PERMISSIONS = {"players": [{"name": "Ada", "eos_id": "EOS-1", "aim": "Rexy"}],
                             "actors": [{"id": "Rexy"}], "permissions_module": False}
# name | settings | world | the line
GATES = [
    ("permission asked, module there", {"RequireAdmin": False, "RequirePermission": True}, None,
     'ok: the command is registered as "/sdc"'),
    ("permission asked, no module", {"RequireAdmin": False, "RequirePermission": True}, WORLD_WITHOUT_PERMISSIONS,
     "warning: " + MISSING.format(who="every player")),
    ("admins and permission asked, no module", {"RequireAdmin": True, "RequirePermission": True},
     WORLD_WITHOUT_PERMISSIONS, "warning: " + MISSING.format(who="every administrator")),
    ("permission not asked, no module", {"RequireAdmin": False, "RequirePermission": False},
     WORLD_WITHOUT_PERMISSIONS, 'ok: the command is registered as "/sdc"'),
    ("both warnings", {"RequireAdmin": False, "RequirePermission": True, "Command": " x"}, WORLD_WITHOUT_PERMISSIONS,
     'warning: the command is registered as " x"' + SPACE + "; " + MISSING.format(who="every player")),
]


def run(command, args, stdin=b"", cwd=None):
    result = subprocess.run(command + args, input=stdin, capture_output=True, cwd=cwd)
    return result.returncode, result.stdout.decode("utf-8", "replace").replace("\r\n", "\n"), \
        result.stderr.decode("utf-8", "replace").replace("\r\n", "\n")


def check_config(command, name, config_text, world, want_line, scratch):
    config = os.path.join(scratch, "config.json")
    with open(config, "w", encoding="utf-8") as file:
        file.write(config_text)
    args = ["--check-config", config]
    if world is not None:
        path = os.path.join(scratch, "world.json")
        with open(path, "w", encoding="utf-8") as file:
            json.dump(world, file)
        args += ["--world", path]
    code, stdout, stderr = run(command, args)
    check(code == 0, f"{name}: exit {code}, {stdout!r} {stderr!r}")
    check(stdout == want_line + "\n", f"{name}: the checker says {stdout!r}, want {want_line!r}")
    check(not re.search(r"[\x00-\x09\x0b-\x1f\x7f-\x9f]", stdout), f"{name}: a control character reaches the terminal")
    code, stdout, _ = run(command, ["--json"] + args)
    events = [json.loads(line) for line in stdout.split("\n") if line]
    verdict = events[0] if events else {}
    want_warning = want_line[len("warning: "):] if want_line.startswith("warning: ") else None
    check(code == 0 and verdict.get("registered") is True and verdict.get("warning") == want_warning,
          f"{name}: --json gives {verdict} (exit {code}), want the warning {want_warning!r}")
    check(events[1:] == [{"event": "memory", "live_blocks": 0, "live_bytes": 0}],
          f"{name}: the check ends with {events[1:]}")
    return verdict.get("command")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--emulator", action="append", default=[])
    options = parser.parse_args()
    emulator = [e for e in options.emulator if e]
    command = emulator + [options.server]

    with tempfile.TemporaryDirectory() as scratch:
        for name, text, want in COMMANDS:
            registered = check_config(command, name, '{"Scalewash": {"RequireAdmin": false, "Command": %s}}' % text,
                                      None, want, scratch)
            if registered and " " in registered:
                # Typed as registered, the line is chat: no command takes it.
                config = os.path.join(scratch, "config.json")
                code, stdout, _ = run(command + ["--json", "--config", config], [],
                                      (registered + " 2 45\n").encode("utf-8"))
                events = [json.loads(line) for line in stdout.split("\n") if line]
                check(code == 0 and {"event": "chat", "player": "Ada", "text": registered + " 2 45"} in events
                      and not [e for e in events if e.get("event") == "reply"],
                      f"{name}: typing {registered + ' 2 45'!r} gave {events}")
        for name, settings, world, want in GATES:
            check_config(command, name, json.dumps({"Scalewash": settings}), world, want, scratch)

        # A bare --plugin NAME is the file of that name in the current folder, as every relative
        # path is, not one the system's loader looks for on its own paths.
        suffix = os.path.splitext(options.server)[1] == ".exe" and ".dll" or ".so"
        built = os.path.join(os.path.dirname(os.path.abspath(options.server)), "Scalewash" + suffix)
        shutil.copy(built, os.path.join(scratch, "Copy" + suffix))
        with open(os.path.join(scratch, "config.json"), "w", encoding="utf-8") as file:
            file.write('{"Scalewash": {"RequireAdmin": false}}')
        code, stdout, stderr = run(command, ["--check-config", "config.json", "--plugin", "Copy" + suffix], cwd=scratch)
        check(code == 0 and stdout == 'ok: the command is registered as "/sdc"\n' and not stderr,
              f"--plugin Copy{suffix} in its folder: exit {code}, {stdout!r} {stderr!r}")
        # The file of the current folder, even where the loader would find one of that name first
        # elsewhere (Windows looks in the server's own folder, which holds the built plugin).
        other = os.path.join(scratch, "other")
        os.mkdir(other)
        shutil.copy(os.path.join(scratch, "config.json"), other)
        with open(os.path.join(other, "Scalewash" + suffix), "w", encoding="utf-8") as file:
            file.write("not a module\n")
        code, stdout, stderr = run(command, ["--check-config", "config.json", "--plugin", "Scalewash" + suffix],
                                   cwd=other)
        check(code == 4 and re.fullmatch(r"module error: cannot load .*other[/\\]Scalewash\.(so|dll): .+\n", stdout)
              is not None, f"--plugin Scalewash{suffix} of another folder: exit {code}, {stdout!r} {stderr!r}")

        if not emulator:
            # A server whose folder holds no plugin module: a module error in the operator's words.
            server = os.path.join(scratch, "scalewash-server")
            shutil.copy(options.server, server)
            config = os.path.join(scratch, "config.json")
            code, stdout, stderr = run([server], ["--check-config", config])
            want = (f"module error: there is no plugin module at {scratch}/Scalewash.so: put Scalewash.so beside "
                    "scalewash-server (or name the plugin's file with --plugin FILE)\n")
            check(code == 4 and stdout == want and not stderr,
                  f"no plugin module: exit {code}, {stdout!r} {stderr!r}, want {want!r}")
            code, stdout, stderr = run([server], ["--config", config])
            check(code == 2 and not stdout and stderr == "scalewash-server: error: " + want[len("module error: "):],
                  f"a run without a plugin module: exit {code}, {stdout!r} {stderr!r}")

    report(f"{len(COMMANDS)} commands, {len(GATES)} gates")


if __name__ == "__main__":
    main()
