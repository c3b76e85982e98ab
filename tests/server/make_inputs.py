#!/usr/bin/env python3
"""Writes the server tests' inputs that are too large or too odd to commit.

  make_inputs.py OUT_DIR PLAYERS

OUT_DIR/large.world.json  PLAYERS players "P0".. of teams 1000.., each aiming at
                          the creature "A<i>" (tamed name "Dino<i>") of its own team
OUT_DIR/oversized.json    one byte more than the server reads (64 MiB), sparse
OUT_DIR/fifo              a named pipe nobody writes to (POSIX only)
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
    fifo = os.path.join(out, "fifo")
    if hasattr(os, "mkfifo") and not os.path.exists(fifo):
        os.mkfifo(fifo)


if __name__ == "__main__":
    main()
