#!/usr/bin/env python3
"""Where the desktop game finds its maze file, through the real program started from folders
that have nothing to do with the build: the current folder first, then the program's own
folder, the XDG data folders; nowhere gives the original's line and one line naming the places;
a FIFO is refused at once instead of blocking.

  data_path.py ZARPEL MAZE_FILE WORK_DIR INSTALLED_DATA_DIR
"""
import os
import shutil
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import game_run  # noqa: E402

CANT_READ = "Can't read WORMSCRN.DAT\n"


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
    ]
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
            result = game_run.play(screen, [program, "--window=320x240", "/V"], cwd, env,
                                   ends_after_p=expect != "plays")
            status, out, err, steps = result
            if expect == "plays":
                problem = game_run.played_through(result)
                if not problem and "Looked for" in err:
                    problem = "a search line although the file was found: " + err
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
