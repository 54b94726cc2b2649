#!/usr/bin/env python3
"""Where the desktop game finds its maze file, through the real program started from folders
that have nothing to do with the build: the current folder first, then the program's own
folder, the XDG data folders; nowhere gives the original's line and one line naming the places;
a FIFO is refused at once instead of blocking.

  data_path.py ZARPEL MAZE_FILE WORK_DIR INSTALLED_DATA_DIR
"""
import os
import re
import shutil
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import game_run  # noqa: E402

CANT_READ = "Can't read WORMSCRN.DAT\n"


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError as e:
        return str(e)


def main():
    zarpel, maze, work, installed_dir = sys.argv[1:5]
    missing = game_run.missing_tools("Xvfb", "xdotool")
    if missing:
        print("SKIPPED: %s not installed (scripts/install-deps.sh test brings them)" % " ".join(missing))
        return game_run.SKIP
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    # A copy of the program in a folder without a maze file; the build's own has one beside it.
    alone = os.path.join(work, "alone")
    os.makedirs(alone)
    shutil.copy(zarpel, alone)
    lone = os.path.join(alone, os.path.basename(zarpel))
    zeros = bytes(10373)
    with open(maze, "rb") as f:
        good = f.read()

    def folder(*parts):
        path = os.path.join(work, *parts)
        os.makedirs(path, exist_ok=True)
        return path

    def put(path, data):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    # Each case: name, program, set-up of its folders (given the case's folder), expectation.
    # The XDG variables and HOME always point into the case's folder, so the player's and the
    # machine's own data folders play no part.
    cases = [
        ("beside the program", zarpel, lambda d: None, "plays"),
        ("the current folder first", zarpel,
         lambda d: put(os.path.join(d, "cwd", "WORMSCRN.DAT"), zeros), "damaged"),
        ("XDG_DATA_HOME", lone, lambda d: put(os.path.join(d, "home-data", "zarpel", "WORMSCRN.DAT"), good),
         "plays"),
        ("HOME's .local/share when XDG_DATA_HOME is unset", lone,
         lambda d: put(os.path.join(d, "home", ".local", "share", "zarpel", "WORMSCRN.DAT"), good), "plays"),
        ("the second of XDG_DATA_DIRS", lone,
         lambda d: put(os.path.join(d, "dirs2", "zarpel", "WORMSCRN.DAT"), good), "plays"),
        ("nowhere", lone, lambda d: None, "cannot read"),
        ("a FIFO in the current folder", lone,
         lambda d: os.mkfifo(os.path.join(d, "cwd", "WORMSCRN.DAT")), "fifo"),
        # --keep-scores: the table of the game (ended at once, so a 0 entered) saved in
        # XDG_DATA_HOME; a damaged table set aside first.
        ("scores kept", zarpel, lambda d: None, "keeps"),
        ("scores kept, a damaged table before", zarpel,
         lambda d: put(os.path.join(d, "home-data", "zarpel", "scores"), b"junk\n"), "keeps aside"),
    ]
    # The one game's score, whatever the worm ate, over five zeros.
    one_score = re.compile(r"zarpel-scores 1\n\d+\n(0\n){5}\Z")
    installed = os.path.join(installed_dir, "WORMSCRN.DAT")
    failures = 0
    with game_run.Screen(os.path.join(work, "xvfb.log")) as screen:
        for name, program, setup, expect in cases:
            if expect == "cannot read" and os.path.exists(installed):
                print("SKIPPED case %r: %s is installed on this machine" % (name, installed))
                continue
            d = folder(name.replace(" ", "_").replace("'", ""))
            cwd = folder(d, "cwd")
            setup(d)
            env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
            env["HOME"] = folder(d, "home")
            if not name.startswith("HOME"):
                env["XDG_DATA_HOME"] = folder(d, "home-data")
            env["XDG_DATA_DIRS"] = folder(d, "dirs1") + ":" + folder(d, "dirs2")
            keeps = expect.startswith("keeps")
            command = [program, "--window=320x240", "/V"] + (["--keep-scores"] if keeps else [])
            # A longer game where the table must show it: P is read only when the title
            # tune ends, and an Esc that came before it would be taken instead.
            result = game_run.play(screen, command, cwd, env, game_seconds=5.0 if keeps else 2.0,
                                   ends_after_p=expect != "plays" and not keeps)
            status, out, err, steps = result
            kept = [os.path.relpath(os.path.join(root, f), d) for root, _, files in os.walk(d)
                    for f in files if f.startswith("scores")]
            if expect == "plays":
                problem = game_run.played_through(result)
                if not problem and "Looked for" in err:
                    problem = "a search line although the file was found: " + err
                if kept:
                    problem += "\nwritten without --keep-scores: %s" % kept
            elif keeps:
                problem = game_run.played_through(result)
                scores = os.path.join(d, "home-data", "zarpel", "scores")
                want = ["home-data/zarpel/scores", "home-data/zarpel/scores.lock"]
                if expect == "keeps aside":
                    want.append("home-data/zarpel/scores.damaged.1")
                    warning = "zarpel: %s is not a high-score table" % scores
                    if warning not in err or read(scores + ".damaged.1") != "junk\n":
                        problem += "\nthe damaged table not kept aside; stderr: %s" % err
                if sorted(kept) != sorted(want) or not one_score.match(read(scores)):
                    problem += "\nscore files %s, the table %r" % (sorted(kept), read(scores))
            else:
                line = CANT_READ
                if expect == "damaged":
                    line = "WORMSCRN.DAT is damaged: "
                problem = ""
                if steps != ["title"] or status != 1 or not out.startswith(line):
                    problem = "steps %s, status %s\nstdout: %s\nstderr: %s" % (steps, status, out, err)
                if expect == "cannot read":
                    places = [cwd, alone, os.path.join(d, "home-data", "zarpel"),
                              os.path.join(d, "dirs1", "zarpel"), os.path.join(d, "dirs2", "zarpel")]
                    want = "Looked for WORMSCRN.DAT in: " + ", ".join(places + [installed_dir]) + "\n"
                    if out != CANT_READ or want not in err:
                        problem += "\nwanted stderr line: %sstderr: %s" % (want, err)
                if expect == "fifo":
                    want = "Looked for WORMSCRN.DAT in: %s (not a regular file)\n" % cwd
                    if out != CANT_READ or want not in err:
                        problem += "\nwanted stderr line: %sstderr: %s" % (want, err)
            print("%-50s %s" % (name, "ok" if not problem else "FAILED"))
            if problem:
                print(problem)
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
