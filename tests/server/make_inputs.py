#!/usr/bin/env python3
"""Writes the server tests' inputs that are too large or too odd to commit.

  make_inputs.py OUT_DIR PLAYERS

OUT_DIR/large.world.json  PLAYERS players "P0".. of teams 1000.., each aiming at
                          the creature "A<i>" (tamed name "Dino<i>") of its own team
OUT_DIR/oversized.json    one byte more than the server reads (64 MiB), sparse
OUT_DIR/fifo              a named pipe nobody writes to (POSIX only)
OUT_DIR/many.script       50,000 lines of "/sdc 2 45", each printing an event or two
OUT_DIR/checked.script    1,000,000 lines of the same, then one that is not UTF-8: a script whose
                          check takes a while, and fails at its end
OUT_DIR/deep/D/.../D/world.json  a world file under 20 folders of 250 letters: a path longer than
                          the system takes (POSIX only)
OUT_DIR/loop              a symbolic link to itself (POSIX only)
"""
import json
import os
import sys

MAX_INPUT_BYTES = 64 << 20


def main():
    out, count = sys.argv[1], int(sys.argv[2])
    os.makedirs(out, exist_ok=True)
    world = {
        "players": [{"name": f"P{i}", "team": 1000 + i, "aim": f"A{i}"} for i in range(count)],
        "actors": [{"id": f"A{i}", "tamed_name": f"Dino{i}", "team": 1000 + i} for i in range(count)],
    }
    with open(os.path.join(out, "large.world.json"), "w", encoding="utf-8") as file:
        json.dump(world, file, separators=(",", ":"))
    with open(os.path.join(out, "oversized.json"), "wb") as file:
        file.truncate(MAX_INPUT_BYTES + 1)
    with open(os.path.join(out, "many.script"), "w", encoding="utf-8") as file:
        file.write("/sdc 2 45\n" * 50000)
    with open(os.path.join(out, "checked.script"), "wb") as file:
        file.write(b"/sdc 2 45\n" * 1000000 + b"\xff\n")
    if os.name != "posix":
        return
    fifo = os.path.join(out, "fifo")
    if not os.path.exists(fifo):
        os.mkfifo(fifo)
    loop = os.path.join(out, "loop")
    if not os.path.islink(loop):
        os.symlink("loop", loop)
    # Made a folder at a time from inside the last, since the whole path is too long to name.
    deep = os.open(out, os.O_RDONLY)
    for name in ["deep"] + ["d" * 250] * 20:
        try:
            os.mkdir(name, dir_fd=deep)
        except FileExistsError:
            pass
        inner = os.open(name, os.O_RDONLY, dir_fd=deep)
        os.close(deep)
        deep = inner
    world = os.open("world.json", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644, dir_fd=deep)
    os.write(world, b'{"players": [{"name": "Ada"}]}\n')
    os.close(world)
    os.close(deep)


if __name__ == "__main__":
    main()
