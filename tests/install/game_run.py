"""The desktop game run as a player would: a screen of its own under Xvfb, the title, P for a
game, Esc, then Q. Shared by the tests of the data folders, the installed tree and the
package."""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import xvfb  # noqa: E402

NOTICE_END = "Thanks for playing with ZARPEL!\n"
SKIP = 77


def missing_tools(*tools):
    return [t for t in tools if shutil.which(t) is None]


class Screen:
    """An Xvfb server on a free display number, for a with-block."""

    def __init__(self, log_path):
        self.log_path = log_path

    def __enter__(self):
        # -noreset: the server would otherwise start afresh whenever its last client leaves
        # (a probe, a window search), refusing a game that connects at that moment.
        self.proc, self.display = xvfb.start(self.log_path, "-noreset")
        # Ready when a client gets an answer, not merely when the number is out.
        deadline = time.time() + 20
        while self.xdotool("getdisplaygeometry").returncode != 0:
            if time.time() > deadline or self.proc.poll() is not None:
                self.proc.kill()
                raise RuntimeError("Xvfb on %s does not answer" % self.display)
            time.sleep(0.1)
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(timeout=10)

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=self.display),
                              capture_output=True, text=True)

    def window(self):
        found = self.xdotool("search", "--name", "^Zarpel$").stdout.split()
        return found[0] if found else None

    def key(self, window, key):
        self.xdotool("windowfocus", window)
        self.xdotool("key", "--window", window, key)


def play(screen, command, cwd, env, game_seconds=2.0, ends_after_p=False):
    """Starts command in cwd; at the title presses P, lets the game run game_seconds, ends it
    with Esc and quits with Q. With ends_after_p, waits (up to 30 s) for the program to end by
    itself after P instead. Returns (status, stdout, stderr, what happened)."""
    env = dict(env, DISPLAY=screen.display, SDL_AUDIODRIVER="dummy")
    proc = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    steps = []
    try:
        window = None
        deadline = time.time() + 30
        while window is None and time.time() < deadline and proc.poll() is None:
            window = screen.window()
            time.sleep(0.1)
        if window is None:
            steps.append("no window")
        else:
            steps.append("title")
            time.sleep(1.0)
            screen.key(window, "p")
            if ends_after_p:
                proc.wait(timeout=30)
            time.sleep(game_seconds)
            if proc.poll() is None:
                steps.append("game")
                screen.key(window, "Escape")
                # The high scores show for a while; Q is taken once the menu is back.
                deadline = time.time() + 30
                while proc.poll() is None and time.time() < deadline:
                    time.sleep(0.5)
                    if proc.poll() is None:
                        screen.key(window, "q")
        out, err = proc.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        steps.append("killed")
    return proc.returncode, out.decode(errors="replace"), err.decode(errors="replace"), steps


def played_through(result):
    """An error text, or "" when the run went title, game, Q with status 0 and the notice."""
    status, out, err, steps = result
    if steps != ["title", "game"] or status != 0 or not out.endswith(NOTICE_END):
        return "steps %s, status %s\nstdout: %s\nstderr: %s" % (steps, status, out[-300:], err[-600:])
    return ""
