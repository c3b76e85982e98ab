#!/usr/bin/env python3
"""`.unload` then `.load` reads the operator's config file again: with --config FILE it is
copied again into the temporary game folder, with --game-dir DIR the plugin reads it where it
lies. The config is edited while the server runs, and each `.load` must register the command
the file now names.

  reload_config.py --server EXE [--emulator ARG]...

With --config, a file that cannot be read at a `.load` is told as an error event, the module
stays unloaded and the run goes on; the next `.load`, once the file is back, goes through.
A config error that stops the start, edited into another between two loads: where the loader
refuses such a module (Windows), each refused load's line on stderr gives as its cause the error
the plugin logged at that load. Every run ends with exit 0 (and otherwise an empty stderr), the
host allocator balanced, no fault, and nothing left in its own TMPDIR.
"""
import argparse
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading


def fail(message, seen=()):
    print("FAIL: " + message)
    for event in seen:
        print("  " + json.dumps(event, ensure_ascii=False))
    sys.exit(1)


def config(command):
    return json.dumps({"Scalewash": {"RequireAdmin": False, "RequirePermission": False, "Command": command}})


class Server:
    def __init__(self, command, env):
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=env)
        self.events = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.events.put(json.loads(line))
        self.events.put(None)

    def type(self, *lines):
        for line in lines:
            self.process.stdin.write(line.encode("utf-8") + b"\n")
        self.process.stdin.flush()

    def wait_for(self, wanted):
        """The events up to one that holds every item of `wanted`."""
        while True:
            try:
                event = self.events.get(timeout=120)
            except queue.Empty:
                fail(f"no event {wanted} within 120 s", self.seen)
            if event is None:
                fail(f"the server ended before an event {wanted}", self.seen)
            self.seen.append(event)
            if all(event.get(key) == value for key, value in wanted.items()):
                return event

    def finish(self, stderr_wanted=lambda lines: not lines):
        self.type(".quit")
        self.process.stdin.close()
        code = self.process.wait(timeout=120)
        while (event := self.events.get(timeout=120)) is not None:
            self.seen.append(event)
        errors = self.process.stderr.read().decode("utf-8", "replace")
        if code != 0:
            fail(f"exit code {code}, expected 0; stderr: {errors}", self.seen)
        if not stderr_wanted(errors.replace("\r\n", "\n").splitlines()):
            fail(f"stderr is not what it should be: {errors!r}", self.seen)
        faults = [e for e in self.seen if e.get("event") == "fault"]
        last = self.seen[-1] if self.seen else {}
        if faults or last != {"event": "memory", "live_blocks": 0, "live_bytes": 0}:
            fail("a fault, or host-allocator blocks left live", self.seen)
        registered = [e["command"] for e in self.seen if e.get("event") == "registered"]
        return registered


def registered(server, command):
    server.wait_for({"event": "registered", "command": command})
    server.wait_for({"event": "module", "state": "loaded"})


def write_config(path, command):
    with open(path, "w", encoding="utf-8") as file:
        file.write(config(command))


def reloaded(command, env, path, first, then):
    """A server started with the config file `path` naming the command `first`; the file then
    made to name `then`, and `.unload`, `.load` typed: each command registered in its turn."""
    write_config(path, first)
    server = Server(command, env)
    registered(server, first)
    write_config(path, then)
    server.type(".unload", ".load")
    registered(server, then)
    return server


def module_beside(server):
    """The plugin module the server loads by default: the one built beside it."""
    windows = server.endswith(".exe")
    return os.path.join(os.path.dirname(server), "Scalewash.dll" if windows else "Scalewash.so")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--emulator", action="append", default=[])
    options = parser.parse_args()
    base = [e for e in options.emulator if e] + [options.server, "--json"]

    scratch = tempfile.mkdtemp()
    try:
        tmpdir = os.path.join(scratch, "tmp")
        os.mkdir(tmpdir)
        env = dict(os.environ, TMPDIR=tmpdir)

        # --config FILE: copied again at each .load.
        path = os.path.join(scratch, "my config.json")
        server = reloaded(base + ["--config", path], env, path, "/sdc", "/paint")
        server.type("/paint 2 45")
        server.wait_for({"event": "colour_set", "actor": "Rexy", "region": 2, "colour": 45})
        # Gone at a .load: told, and nothing loaded; back again: loaded.
        os.remove(path)
        server.type(".unload", ".load")
        error = server.wait_for({"event": "error"})
        if not error["text"].startswith("config file " + path + ": ") or \
                not error["text"].endswith("; the plugin module stays unloaded"):
            fail("the error does not name the config file and say the module stays unloaded", server.seen)
        write_config(path, "/again")
        server.type(".load")
        registered(server, "/again")
        names = server.finish()
        if names != ["/sdc", "/paint", "/again"]:
            fail(f"registered {names}, expected /sdc, /paint, /again", server.seen)

        # A config error at each load, another each time; then a copy of the plugin module that
        # is gone, which logs nothing, so its failure names no cause.
        plugin = os.path.join(scratch, "plugin " + os.path.basename(module_beside(options.server)))
        shutil.copyfile(module_beside(options.server), plugin)
        causes, server, refused = [], None, False
        for settings in ['{"Scalewash": {"RequireAdmin": 1}}', '{"Scalewash": {"RequireAdmin": true, "Command": 5}}']:
            with open(path, "w", encoding="utf-8") as file:
                file.write(settings)
            if server is None:
                server = Server(base + ["--config", path, "--plugin", plugin], env)
            else:
                # Where the loader kept the module (inactive), it is unloaded first.
                server.type(*([] if refused else [".unload"]), ".load")
            logged = server.wait_for({"event": "log", "level": "error"})["text"]
            refused = server.wait_for({"event": "module"})["state"] == "load_failed"
            causes.append(logged)
        if causes != ["[json.exception.type_error.302] type must be boolean, but is number",
                      "[json.exception.type_error.302] type must be string, but is number"]:
            fail(f"the plugin logged {causes}", server.seen)
        if not refused:
            server.type(".unload")
            server.wait_for({"event": "module", "state": "unloaded"})
        os.remove(plugin)
        server.type(".load")
        server.wait_for({"event": "module", "state": "load_failed"})
        told = [f"DLL initialization failed (Windows error 1114); the plugin logged the cause: {cause}"
                for cause in causes] if refused else []
        server.finish(lambda lines: len(lines) == len(told) + 1 and "the plugin logged" not in lines[-1] and
                      all(line.endswith(end) for line, end in zip(lines, told)))

        # --game-dir DIR: read where it lies.
        game = os.path.join(scratch, "game")
        plugin_folder = os.path.join(game, "ArkApi", "Plugins", "Scalewash")
        os.makedirs(plugin_folder)
        path = os.path.join(plugin_folder, "config.json")
        server = reloaded(base + ["--game-dir", game], env, path, "/sdc", "/here")
        names = server.finish()
        if names != ["/sdc", "/here"]:
            fail(f"registered {names}, expected /sdc, /here", server.seen)

        left = os.listdir(tmpdir)
        if left:
            fail(f"the runs left {left} in their temporary directory")
        print("PASS")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
