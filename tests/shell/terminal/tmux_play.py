#!/usr/bin/env python3
"""The game in a real terminal: tmux on a private socket, keys sent with send-keys, the
picture read back with capture-pane -e. The title, a game steered with the arrows, Esc,
a resize mid-game, Q; after every way out (Q, Ctrl-C, SIGTERM, SIGHUP, a crash signal)
the terminal's modes are those it had before.

usage: tmux_play.py ZARPEL WORK_DIR   (the maze file must be in ZARPEL's folder)
"""
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cells  # noqa: E402

GAME = os.path.abspath(sys.argv[1])
WORK = os.path.abspath(sys.argv[2])
COLS, ROWS = 200, 60
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


class Pane:
    def __init__(self, name, args, env_extra=""):
        self.socket = "zarpel-test-%d-%s" % (os.getpid(), name)
        self.dir = os.path.join(WORK, name)
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        # The wrapper notes the modes before and after and the game's status; Ctrl-C is
        # trapped (not ignored, so the game still gets it) to let the wrapper go on. The game
        # starts once the pane's own flags have been read (the "go" file).
        inner = os.path.join(self.dir, "inner.sh")
        with open(inner, "w") as f:
            f.write('echo $$ > "%s/pid"\ncd "%s"\nexec env -u DISPLAY -u WAYLAND_DISPLAY %s "%s" %s\n'
                    % (self.dir, os.path.dirname(GAME), env_extra, GAME, args))
        outer = os.path.join(self.dir, "outer.sh")
        with open(outer, "w") as f:
            f.write("trap 'true' INT\n"
                    'while [ ! -e "{d}/go" ]; do sleep 0.02; done\n'
                    'stty -g > "{d}/before"\n'
                    'bash "{i}" 2> "{d}/stderr"\n'
                    'echo $? > "{d}/status"\n'
                    'stty -g > "{d}/after"\n'
                    'touch "{d}/done"\n'
                    'sleep 600\n'.format(d=self.dir, i=inner))
        self.tmux("new-session", "-d", "-x", str(COLS), "-y", str(ROWS), "bash --norc --noprofile " + outer)
        self.before_flags = self.flags()
        open(os.path.join(self.dir, "go"), "w").close()

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
                              check=True, capture_output=True, text=True).stdout

    def keys(self, *keys):
        self.tmux("send-keys", *keys)

    def flags(self):
        return self.tmux("display-message", "-p", "#{alternate_on} #{cursor_flag} #{wrap_flag}").strip()

    def flags_after(self, want="0 1 1", seconds=3):
        """The flags once tmux has taken in the game's last output: the game has ended when
        this is asked, but tmux reads the terminal on its own time."""
        end = time.time() + seconds
        flags = self.flags()
        while flags != want and time.time() < end:
            time.sleep(0.05)
            flags = self.flags()
        return flags

    def grid(self):
        return cells.parse(self.tmux("capture-pane", "-p", "-e"), COLS)

    def pid(self):
        for _ in range(100):
            try:
                return int(open(os.path.join(self.dir, "pid")).read())
            except (OSError, ValueError):
                time.sleep(0.05)
        raise RuntimeError("the game did not start")

    def wait_for(self, test, seconds, step=0.1):
        end = time.time() + seconds
        while time.time() < end:
            g = self.grid()
            if test(g):
                return g
            time.sleep(step)
        return None

    def ended(self, seconds=10):
        end = time.time() + seconds
        while time.time() < end:
            if os.path.exists(os.path.join(self.dir, "done")):
                return True
            time.sleep(0.1)
        return False

    def read(self, name):
        try:
            return open(os.path.join(self.dir, name)).read()
        except OSError:
            return ""

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)


def coloured(g):
    return sum(1 for row in g for c in row if c[0] not in (None, 0) or c[1] not in (None, 0))


def is_title(g):
    # The menu, written in the terminal's characters (each word where the picture has it).
    return any("Demo Play Quit" in " ".join(row.split()) for row in g.text)


def picture_left(g):
    """The first column the picture covers (tmux leaves out a line's trailing blanks, so
    the right edge cannot be read back)."""
    used = [x for row in g for x, c in enumerate(row) if c != (None, None)]
    return min(used) if used else None


def picture_rows(g):
    return sum(1 for row in g if any(c != (None, None) for c in row))


def steady(m, along):
    """A clear move along one axis: at least 3 half blocks, three times the other axis."""
    main, other = (m[0], m[1]) if along == "x" else (m[1], m[0])
    return abs(main) >= 3 and abs(main) >= 3 * abs(other), main


def lit(px, x, y):
    return px[y][x] not in (None, 0)


def head_path(pane, seconds, top):
    """Where the worm's front is: the pixels that turn from black to a colour between two
    looks, in the playfield (below the status line), averaged; one position per change."""
    path = []
    prev = cells.pixels(pane.grid())
    end = time.time() + seconds
    while time.time() < end:
        time.sleep(0.04)
        now = cells.pixels(pane.grid())
        xs, ys = [], []
        for y in range(top, min(len(prev), len(now))):
            for x in range(min(len(prev[y]), len(now[y]))):
                if not lit(prev, x, y) and lit(now, x, y):
                    xs.append(x)
                    ys.append(y)
        if xs:
            path.append((sum(xs) / len(xs), sum(ys) / len(ys)))
        prev = now
    return path


def motion(path):
    if len(path) < 2:
        return (0.0, 0.0)
    return (path[-1][0] - path[0][0], path[-1][1] - path[0][1])


def play():
    pane = Pane("play", "/V")
    try:
        title = pane.wait_for(is_title, 10)
        check(title is not None, "the title appears")
        if title is None:
            return
        check(picture_left(title) == 20, "the title at 4:3, 160 columns centred (from column %s)" % picture_left(title))
        check(pane.flags().startswith("1 0"), "alternate screen, no cursor while playing")

        pane.keys("p")
        # Status line: the first 14 of 200 rows, 9 of the 120 half-block rows.
        time.sleep(1.0)
        status = pane.grid().text[:5]
        status = [" ".join(row.split()) for row in status]
        check(any("Score:" in row and "Len:" in row and "Lev: 1" in row for row in status),
              "the status line in characters at the top %s" % ([row.strip() for row in status],))
        start = motion(head_path(pane, 0.6, 9))
        check(steady(start, "x")[0] and start[0] > 0, "P starts a game: the worm's head runs right %s" % (start,))
        pane.keys("Up")
        time.sleep(0.4)
        up = motion(head_path(pane, 0.6, 9))
        check(steady(up, "y")[0] and up[1] < 0, "Up turns the head upwards %s" % (up,))
        pane.keys("Left")
        time.sleep(0.4)
        leftward = motion(head_path(pane, 0.6, 9))
        check(steady(leftward, "x")[0] and leftward[0] < 0, "Left turns it left %s" % (leftward,))

        # A resize mid-game: the picture is drawn again at the new size, and play goes on.
        pane.tmux("resize-window", "-x", "120", "-y", "40")
        g = pane.wait_for(lambda g: picture_left(g) == 7 and picture_rows(g) == 40, 3)
        check(g is not None, "after a resize to 120 x 40 the picture is drawn again from column 7, 40 rows")
        # Where the worm goes now depends on the walls it met; it goes on moving.
        moving = motion(head_path(pane, 0.6, 6))
        check(steady(moving, "x")[0] or steady(moving, "y")[0], "after the resize the worm moves on %s" % (moving,))
        pane.tmux("resize-window", "-x", str(COLS), "-y", str(ROWS))

        pane.keys("Escape")
        # Esc ends the game: the high scores, then the title again.
        g = pane.wait_for(lambda g: is_title(g) and picture_left(g) == 20, 15, 0.3)
        check(g is not None, "Esc ends the game and the title comes back")
        pane.keys("q")
        check(pane.ended(), "Q leaves the program")
        check(pane.read("status").strip() == "0", "status 0 after Q")
        check(pane.read("before") == pane.read("after"), "the terminal's modes are as before")
        after_flags = pane.flags_after()
        check(after_flags == "0 1 1" and pane.before_flags == "0 1 1",
              "normal screen, cursor and autowrap back (before %s, after %s)" % (pane.before_flags, after_flags))
        screen = pane.tmux("capture-pane", "-p")
        check("Thanks for playing" in screen, "the closing notice is on the normal screen")
        check("no display; playing in this terminal" in pane.read("stderr"), "the one line that says why")
    finally:
        pane.close()


def exit_paths():
    # Ctrl-C and the signals that ask a program to end: the game ends as when the desktop's
    # window is closed (the closing notice, status 0); a crash signal still ends it by the
    # signal. The terminal is put back either way.
    cases = [
        ("ctrl-c", lambda p: p.keys("C-c"), 0),
        ("sigterm", lambda p: os.kill(p.pid(), signal.SIGTERM), 0),
        ("sighup", lambda p: os.kill(p.pid(), signal.SIGHUP), 0),
        ("sigsegv", lambda p: os.kill(p.pid(), signal.SIGSEGV), 128 + signal.SIGSEGV),
    ]
    for name, how, want in cases:
        pane = Pane(name, "/V --terminal")
        try:
            if not check(pane.wait_for(is_title, 10) is not None, name + ": the title appears"):
                continue
            pane.keys("p")
            time.sleep(0.8)
            how(pane)
            check(pane.ended(), name + ": the game ends")
            status = pane.read("status").strip()
            check(status == str(want), name + ": status %s (want %d)" % (status, want))
            notice = "Thanks for playing" in pane.tmux("capture-pane", "-p")
            check(notice == (want == 0), name + ": closing notice %s" % ("shown" if notice else "not shown"))
            check(pane.read("before") == pane.read("after"), name + ": the terminal's modes are as before")
            after_flags = pane.flags_after()
            check(after_flags == "0 1 1", name + ": normal screen, cursor, autowrap (%s)" % after_flags)
        finally:
            pane.close()


play()
exit_paths()
if failures:
    print("%d failed" % len(failures))
    sys.exit(1)
