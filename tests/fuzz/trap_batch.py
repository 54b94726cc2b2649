#!/usr/bin/env python3
"""Plays a batch of random trap mazes through the game fuzz target's replay build, each in a
process of its own: the shipped maze with a few random edits and one to three trap recipes,
the music off, a random mode, speed, calendar second and key script, demo or play. Prints
how many the loader refused (and how many of those the trap search), how many played to
the end and every input that failed, which it keeps in WORK/failed/.

  trap_batch.py FUZZ_GAME SEED COUNT WORK

FUZZ_GAME is the replay build (build/tests/fuzz/fuzz_game), not the libFuzzer one: without
instrumentation a game takes milliseconds.
"""
import os
import random
import shutil
import subprocess
import sys

MUSIC_OFF, TRAPS = 1 << 1, 1 << 6
KEY_CHOICES = 20  # the keys a player uses, as game_fuzz.cpp lists them


def make_input(rng):
    flags = TRAPS | MUSIC_OFF | rng.randrange(2) | rng.randrange(4) << 2 | rng.randrange(4) << 4
    data = bytes([flags]) + rng.randrange(1 << 32).to_bytes(4, "big") + bytes([rng.randrange(256)])
    edits = rng.randrange(4)
    data += bytes([edits] + [rng.randrange(256) for _ in range(3 * edits)])
    recipes = rng.randrange(1, 4)
    data += bytes([recipes] + [rng.randrange(256) for _ in range(5 * recipes)])
    for _ in range(rng.randrange(40)):
        data += bytes([rng.randrange(256), rng.randrange(KEY_CHOICES)])
    return data


def main(argv):
    if len(argv) != 5:
        print(__doc__)
        return 2
    binary, seed, count, work = os.path.abspath(argv[1]), int(argv[2]), int(argv[3]), argv[4]
    rng = random.Random(seed)
    inputs = os.path.join(work, "inputs")
    shutil.rmtree(inputs, ignore_errors=True)
    os.makedirs(inputs)
    os.makedirs(os.path.join(work, "failed"), exist_ok=True)
    env = dict(os.environ, ZARPEL_FUZZ_VERBOSE="1")
    tally = {"refused": 0, "trap": 0, "demo trap": 0, "ended": 0, "cut": 0, "failed": 0}
    for i in range(count):
        path = os.path.join(inputs, "trap%05d" % i)
        with open(path, "wb") as f:
            f.write(make_input(rng))
        try:
            run = subprocess.run([binary, path], cwd=work, env=env, capture_output=True, text=True, timeout=300)
            out, status = run.stdout + run.stderr, run.returncode
        except subprocess.TimeoutExpired:
            out, status = "hangs", None
        result = next((line.split()[0] for line in out.splitlines() if line.startswith("  ")), None)
        if status != 0 or result not in ("refused", "ended", "cut"):
            tally["failed"] += 1
            shutil.copy(path, os.path.join(work, "failed"))
            print("%s: status %s: %s" % (os.path.basename(path), status, out.strip().splitlines()[-1:]), flush=True)
            continue
        tally[result] += 1
        if result == "refused" and "no time passes" in out:
            tally["demo trap" if "a demo's worm" in out else "trap"] += 1
    print("%d inputs, seed %d: %d refused (%d by the trap search, %d of them as traps for a demo), "
          "%d played to the end, %d cut by the time limit, %d failed"
          % (count, seed, tally["refused"], tally["trap"] + tally["demo trap"], tally["demo trap"],
             tally["ended"], tally["cut"], tally["failed"]))
    return 1 if tally["failed"] else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
