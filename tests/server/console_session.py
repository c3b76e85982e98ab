#!/usr/bin/env python3
"""A person at a terminal: runs scalewash-server interactively on a pseudo-terminal (under
Wine, a real Windows console), types lines with letters outside ASCII, presses Ctrl-C, and
checks what the terminal showed and what the run left behind.

  console_session.py --server EXE [--wine WINE64]

The world has a player "Größe" aiming at the creature "Drache", whose tamed name holds an
emoji. The typed letters must reach the plugin as typed (no "not UTF-8" error), the banner
and the replies must show as UTF-8, the line can be edited and the one before recalled (natively:
libedit; Up, Left), a line that ends in a cut-off letter keeps its Enter (natively), and Ctrl-C
must end the run as .quit does: the plugin unloaded, the host allocator balanced, exit code 0,
and the temporary game folder removed. Under Wine the folder is looked for in the prefix's
temporary folder ($SCALEWASH_WINEPREFIX, else a prefix of its own); run it alone (RUN_SERIAL),
so that no other run's folder is there. Natively, a second session: the banner names a first
player whose name holds control characters escaped.
"""
import argparse
import fcntl
import glob
import json
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

WORLD = {
    "players": [{"name": "Größe", "team": 7, "aim": "Drache"}],
    "actors": [{"id": "Drache", "tamed_name": "Drache 😀", "team": 7}],
}


UP, LEFT = b"\x1b[A", b"\x1b[D"  # the arrow keys, as a terminal sends them

RUNNING = []  # the server's process, killed when the test fails


def fail(message, shown=""):
    for pid in RUNNING:
        try:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
        except OSError:
            pass
    print("FAIL: " + message)
    if shown:
        print("--- the terminal showed:\n" + shown)
    sys.exit(1)


class Terminal:
    def __init__(self, argv, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execvpe(argv[0], argv, env)
        # Wide enough that no line the test looks for wraps.
        RUNNING.append(self.pid)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 250, 0, 0))
        self.raw = b""

    def read(self, seconds):
        end = time.time() + seconds
        while time.time() < end:
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if not ready:
                continue
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return False  # the other side closed: the program ended
            if not data:
                return False
            self.raw += data
        return True

    def shown(self):
        text = self.raw.decode("utf-8", "replace")
        # Wine's console moves the cursor over a blank instead of writing it.
        text = re.sub(r"\x1b\[(\d*)C", lambda m: " " * int(m.group(1) or 1), text)
        return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text).replace("\r", "")

    def wait_for(self, text, seconds, count=1):
        end = time.time() + seconds
        while self.shown().count(text) < count:
            if time.time() > end or not self.read(0.2):
                fail(f"the terminal never showed {text!r}", self.shown())

    def type(self, line, keys=b""):
        """Types the line, then the keys, then Enter."""
        os.write(self.fd, line.encode("utf-8") + keys + b"\r")

    def wait_exit(self, seconds):
        end = time.time() + seconds
        while time.time() < end:
            self.read(0.2)
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                RUNNING.remove(self.pid)
                self.read(0.5)
                return os.waitstatus_to_exitcode(status)
        fail(f"the server did not end within {seconds} s of Ctrl-C", self.shown())


def banner_names_escaped(server, scratch, env):
    """The banner names the first player as the world file has it, which may hold control
    characters: shown escaped, none raw (here one that would set the terminal's title)."""
    world = os.path.join(scratch, "eve.world.json")
    with open(world, "w", encoding="utf-8") as file:
        json.dump({"players": [{"name": "Eve\u001b]0;PWNED\u0007"}], "actors": []}, file)
    terminal = Terminal([server, "--world", world], env)
    terminal.wait_for("module loaded", 90)
    terminal.wait_for("you chat as Eve\\u001b]0;PWNED\\u0007;", 5)
    terminal.type(".quit")
    code = terminal.wait_exit(60)
    if b"\x1b]0;" in terminal.raw or code != 0:
        fail(f"the banner let a control character through (exit {code})", terminal.raw.decode("utf-8", "replace"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--wine")
    parser.add_argument("--wine-prefix-tool", help="cmake/wine-prefix, for a prefix when none is given")
    options = parser.parse_args()

    scratch = tempfile.mkdtemp()
    own_prefix = None
    try:
        world = os.path.join(scratch, "welt.world.json")
        with open(world, "w", encoding="utf-8") as file:
            json.dump(WORLD, file, ensure_ascii=False)
        env = dict(os.environ, TERM="xterm", LC_ALL="C.UTF-8")
        if options.wine:
            prefix = os.environ.get("SCALEWASH_WINEPREFIX")
            if not prefix:
                made = subprocess.run([options.wine_prefix_tool, "make"], stdout=subprocess.PIPE, text=True)
                if made.returncode != 0 or not made.stdout.strip():
                    fail("wine-prefix could not make a Wine prefix")
                prefix = own_prefix = made.stdout.strip()
            env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
            temp_pattern = os.path.join(prefix, "drive_c", "users", "*", "**", "scalewash-*-server")
            argv = [options.wine, options.server, "--world", world]
        else:
            env["TMPDIR"] = os.path.join(scratch, "tmp")
            os.mkdir(env["TMPDIR"])
            temp_pattern = os.path.join(env["TMPDIR"], "*")
            argv = [options.server, "--world", world]
        before = set(glob.glob(temp_pattern, recursive=True))

        terminal = Terminal(argv, env)
        terminal.wait_for("module loaded", 90)
        terminal.wait_for("you chat as Größe", 5)
        terminal.type('.aim "Größe" Drache')
        terminal.type("Größe: /sdc 1 1")
        # The plugin narrows the name to 8 bits: an emoji (two UTF-16 units) shows as "??".
        terminal.wait_for("to Größe (green): Drache ?? Color updated", 30)
        terminal.wait_for("Drache: region 1 set to colour 1", 5)
        if "not UTF-8" in terminal.shown() or "error:" in terminal.shown():
            fail("a typed line was refused", terminal.shown())
        if not options.wine:
            # Line editing and history at the terminal: Up and Enter run the line before
            # again; Left moves back within the line being typed.
            terminal.type("Größe: /sdc 3 7")
            terminal.wait_for("Drache: region 3 set to colour 7", 30)
            terminal.type("", UP)
            terminal.wait_for("Drache: region 3 set to colour 7", 30, count=2)
            terminal.type("Größe: /sdc 4 9", LEFT + b"1")
            terminal.wait_for("Drache: region 4 set to colour 19", 30)
            if "[A" in terminal.shown() or "[D" in terminal.shown() or "error:" in terminal.shown():
                fail("an arrow key was taken as text", terminal.shown())
            # A byte that starts a letter and is not followed by one: that letter is U+FFFD,
            # and the Enter after it still ends the line.
            os.write(terminal.fd, b"hi\xf0\rnext\r")
            terminal.wait_for("Größe says: next", 30)
            if "Größe says: hi\ufffd\n" not in terminal.shown():
                fail("a line that ends in a cut-off letter lost its Enter", terminal.shown())
        during = set(glob.glob(temp_pattern, recursive=True)) - before
        if not during:
            fail("no temporary game folder was found while the server ran (looked for " + temp_pattern + ")")

        os.write(terminal.fd, b"\x03")  # Ctrl-C
        code = terminal.wait_exit(60)
        shown = terminal.shown()
        for text in ['command unregistered: "/sdc"', "module unloaded",
                     "memory after unload: 0 host-allocator blocks, 0 bytes still live"]:
            if text not in shown:
                fail(f"after Ctrl-C the terminal never showed {text!r}", shown)
        if code != 0:
            fail(f"exit code {code} after Ctrl-C, expected 0", shown)
        left = set(glob.glob(temp_pattern, recursive=True)) - before
        if left:
            fail(f"the run left {sorted(left)} behind", shown)
        if not options.wine:
            banner_names_escaped(options.server, scratch, env)
        print(shown)
        print("PASS")
    finally:
        if own_prefix:
            subprocess.run([options.wine_prefix_tool, "remove", own_prefix])
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
