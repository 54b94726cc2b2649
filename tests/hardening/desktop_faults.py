#!/usr/bin/env python3
"""The desktop game against the faults around it, in real windows under Xvfb: no audio
device, the audio device lost in a game, no display, the display lost (also as the game
ends), the window closed during a tune, the pause, an explosion or an end screen, Ctrl-C,
a hang-up or a kill,
standard streams closed or a broken pipe, a window too large for the screen, fullscreen
toggled without a window manager, and a few quits in a row (the case "quits"). Each case
must end within its time with the status and console output a player should see, no
sanitizer report, no window left behind and the terminal as it was.

  desktop_faults.py ZARPEL MAZETOOL LEVELS_DIR WORK_DIR [--sanitized] [CASE...]
  desktop_faults.py ZARPEL MAZETOOL LEVELS_DIR WORK_DIR --quits N
      the long mode: N starts and quits on one display, by Q and by the close button in
      turn; each must end with status 0, the notice and nothing on standard error.
"""
import fcntl
import importlib.util
import os
import pty
import resource
import shutil
import signal
import subprocess
import sys
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CLOSE_WINDOW = os.path.join(HERE, "..", "shell", "e2e", "close_window.py")
_spec = importlib.util.spec_from_file_location("analyse", os.path.join(HERE, "..", "shell", "e2e", "analyse.py"))
analyse = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(analyse)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import xvfb  # noqa: E402

NOTICE_END = "Thanks for playing with ZARPEL!\n"
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "SUMMARY: UndefinedBehavior",
                   "WARNING: ThreadSanitizer")
# LeakSanitizer's list of the suppressions it used, at the end of standard error.
LSAN_SUPPRESSIONS = "-----------------------------------------------------\nSuppressions used:"
NO_DISPLAY_HINT = "zarpel: no display to open a window on: check that DISPLAY (X11) or WAYLAND_DISPLAY (Wayland) is set\n"


class Skip(Exception):
    pass


def start_xvfb(work, name):
    return xvfb.start(os.path.join(work, name + ".xvfb.log"))


def windows(display):
    out = subprocess.run(["xdotool", "search", "--name", "^Zarpel$"], env=dict(os.environ, DISPLAY=display),
                         capture_output=True, text=True)
    return [w for w in out.stdout.split() if w]


def wait_window(display, proc, seconds=30):
    deadline = time.time() + seconds
    while time.time() < deadline:
        found = windows(display)
        if found:
            return found[0]
        if proc.poll() is not None:
            return None
        time.sleep(0.1)
    return None


class Session:
    """One run of the game: its process, display, window and the steps of the case."""

    def __init__(self, case, zarpel, work, display, xvfb, env):
        self.case, self.work, self.display, self.xvfb = case, work, display, xvfb
        self.dir = os.path.join(work, case["name"])
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        shutil.copy(case["maze"], os.path.join(self.dir, "WORMSCRN.DAT"))
        self.env = dict(env)
        self.env.update(case.get("env", {}))
        for key in case.get("unset", []):
            self.env.pop(key, None)
        if display is not None and "DISPLAY" not in case.get("unset", []):
            self.env["DISPLAY"] = display
        self.env = {k: v.replace("{dir}", self.dir) for k, v in self.env.items()}
        limit = case.get("file_size_limit")

        closed = case.get("closed", [])

        def before_exec():
            if limit is not None:
                # Writes past the limit fail instead of killing the program: SDL's file
                # writer then takes its device for lost.
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
            # Started as with `zarpel >&-`: the stream is not there at all.
            for fd in closed:
                os.close(fd)

        self.stdout = open(os.path.join(self.dir, "stdout.txt"), "w+")
        self.stderr = open(os.path.join(self.dir, "stderr.txt"), "w+")
        # A terminal of its own to start from, as a player's: it must be left as it was.
        self.pty_master, self.pty_slave = pty.openpty()
        self.terminal_before = termios.tcgetattr(self.pty_slave)
        out = subprocess.PIPE
        broken_pipe = case.get("pipe") == "broken"
        self.full_pipe = None
        self.drained = []
        if broken_pipe:
            # As `zarpel | true`: the reader is gone before the program writes anything.
            reader, out = os.pipe()
        elif case.get("pipe") == "full":
            # A pipe already full, read only at the step "drain": the program's first write to
            # standard output (its closing notice) waits until then.
            self.full_pipe, out = os.pipe()
            fcntl.fcntl(out, fcntl.F_SETPIPE_SZ, 4096)
            os.set_blocking(out, False)
            try:
                while True:
                    os.write(out, b"." * 4096)
            except BlockingIOError:
                pass
            os.set_blocking(out, True)
        self.proc = subprocess.Popen([zarpel, "--window=640x480"] + case.get("args", ["/V"]), cwd=self.dir,
                                     env=self.env, stdin=self.pty_slave, stdout=out,
                                     stderr=self.stderr, preexec_fn=before_exec)
        if broken_pipe:
            os.close(out)
            os.close(reader)
        if self.full_pipe is not None:
            os.close(out)
        self.drainer = None
        self.window = None
        self.shots = []

    def x(self, *args):
        subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=self.display),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def step(self, what):
        kind, value = what
        if kind == "wait":
            time.sleep(value)
        elif kind == "key":
            self.x("windowfocus", self.window)
            self.x("key", "--window", self.window, value)
        elif kind == "close":
            subprocess.run([sys.executable, CLOSE_WINDOW, self.window], env=dict(os.environ, DISPLAY=self.display))
        elif kind == "signal":
            self.proc.send_signal(value)
        elif kind == "kill_client":
            self.x("windowkill", self.window)
        elif kind == "kill_display":
            self.xvfb.terminate()
            self.xvfb.wait()
        elif kind == "drain":
            def drain():
                while True:
                    chunk = os.read(self.full_pipe, 65536)
                    if not chunk:
                        return
                    self.drained.append(chunk)
            self.drainer = threading.Thread(target=drain, daemon=True)
            self.drainer.start()
        elif kind == "shot":
            path = os.path.join(self.dir, "shot%d.ppm" % len(self.shots))
            subprocess.run(["import", "-window", self.window, "-depth", "8", "ppm:" + path],
                           env=dict(os.environ, DISPLAY=self.display), stderr=subprocess.DEVNULL)
            self.shots.append(path)
        else:
            raise ValueError(kind)

    def finish(self, seconds):
        try:
            out, _ = self.proc.communicate(timeout=seconds)
            status = self.proc.returncode
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, _ = self.proc.communicate()
            status = None
        if self.drainer is not None:
            self.drainer.join(5)
            out = b"".join(self.drained).lstrip(b".")
        if self.full_pipe is not None:
            os.close(self.full_pipe)
        out = out or b""
        self.stdout.write(out.decode(errors="replace"))
        self.stdout.flush()
        self.stderr.seek(0)
        self.terminal_after = termios.tcgetattr(self.pty_slave)
        os.close(self.pty_slave)
        os.close(self.pty_master)
        return status, out.decode(errors="replace"), self.stderr.read()


def run_case(case, zarpel, work, env):
    xvfb, display = (None, None)
    if case.get("display", True):
        xvfb, display = start_xvfb(work, case["name"])
    problems = []
    try:
        s = Session(case, zarpel, work, display, xvfb, env)
        if display is not None and case.get("window", True):
            s.window = wait_window(display, s.proc)
            if s.window is None:
                problems.append("no window appeared")
        if not problems:
            for what in case.get("steps", []):
                s.step(what)
        status, out, err = s.finish(case.get("timeout", 30))
        if status is None:
            problems.append("the program did not end: it hangs")
        elif status < 0:
            problems.append("the program was killed by signal %d" % -status)
        elif status != case["status"]:
            problems.append("exit status %d, expected %d" % (status, case["status"]))
        expect = case["stdout"]
        if expect == "notice" and not out.endswith(NOTICE_END):
            problems.append("no closing notice at the end of the output")
        elif callable(expect) and not expect(out):
            problems.append("unexpected output: %r" % out[-300:])
        # LeakSanitizer's list of the suppressions it used is no output of the program.
        own_err = err.split(LSAN_SUPPRESSIONS)[0]
        if "stderr" in case and not case["stderr"](own_err):
            problems.append("unexpected standard error: %r" % own_err[-600:])
        for mark in SANITIZER_MARKS:
            if mark in err:
                problems.append("the sanitizers report: " + err[err.find(mark):][:600])
                break
        if s.terminal_after != s.terminal_before:
            problems.append("the terminal's settings were changed")
        for check in case.get("checks", []):
            message = check(s)
            if message:
                problems.append(message)
        if display is not None and xvfb.poll() is None and windows(display):
            problems.append("a window was left on the screen")
    finally:
        if xvfb is not None and xvfb.poll() is None:
            xvfb.terminate()
            xvfb.wait()
    return problems


def make_mazes(mazetool, levels, work):
    """The shipped levels, and the same with TNT two cells ahead of level 1's start."""
    plain = os.path.join(work, "levels")
    shutil.rmtree(plain, ignore_errors=True)
    shutil.copytree(levels, plain)
    shipped = os.path.join(work, "shipped.dat")
    subprocess.run([mazetool, "pack", plain, shipped], check=True, stdout=subprocess.DEVNULL)
    path = os.path.join(plain, "level01.txt")
    lines = open(path).read().split("\n")
    start = next(l for l in lines if l.startswith("start:")).split()
    col, row, direction = int(start[1]), int(start[2]), start[3]
    dc, dr = {"up": (0, -1), "right": (1, 0), "down": (0, 1), "left": (-1, 0)}[direction]
    grid_top = next(i for i, l in enumerate(lines) if l.startswith("#") and len(l.rstrip()) == 39)
    tc, tr = col + 2 * dc, row + 2 * dr
    grid_line = list(lines[grid_top + tr])
    assert grid_line[tc] == "." and lines[grid_top + row + dr][col + dc] == ".", "level 1 has no room for the TNT"
    grid_line[tc] = "x"
    lines[grid_top + tr] = "".join(grid_line)
    open(path, "w").write("\n".join(lines))
    tnt = os.path.join(work, "tnt_ahead.dat")
    subprocess.run([mazetool, "pack", plain, tnt], check=True, stdout=subprocess.DEVNULL)
    return shipped, tnt


def audio_file_filled(limit):
    def check(s):
        path = os.path.join(s.dir, "audio.raw")
        size = os.path.getsize(path) if os.path.exists(path) else 0
        if size < limit // 2:
            return "the audio file holds %d bytes: the device was not lost in the game" % size
        return None
    return check


def pictures_alike(s):
    """Every screenshot of the session shows what the first one shows."""
    if len(s.shots) < 2:
        return "no screenshots"
    first = analyse.read_ppm(s.shots[0])
    for path in s.shots[1:]:
        w, h, pixels = analyse.read_ppm(path)
        if (w, h) != first[:2]:
            return "%s is %dx%d, the first %dx%d" % (os.path.basename(path), w, h, first[0], first[1])
        same = sum(1 for i in range(0, len(pixels), 3) if analyse.close(pixels[i:i + 3], first[2][i:i + 3]))
        if same < 0.99 * w * h:
            return "%s differs from the first picture in %d of %d pixels" % (os.path.basename(path), w * h - same, w * h)
    return None


def cases(shipped, tnt):
    one_line = lambda prefix: (lambda out: out.startswith(prefix) and out.count("\n") == 1)
    nothing = lambda text: text == ""
    lost_line = lambda err: err == "zarpel: the connection to the display was lost\n"
    play_and_quit = [("wait", 1.5), ("key", "p"), ("wait", 2), ("key", "Up"), ("wait", 4), ("key", "Escape"),
                     ("wait", 6), ("key", "q")]
    audio_limit = 700_000  # about 3.6 s of 48 kHz float samples
    return [
        dict(name="no_audio_driver", maze=shipped, env={"SDL_AUDIODRIVER": "no-such-driver"},
             steps=play_and_quit, status=0, stdout="notice"),
        dict(name="no_sound_card", maze=shipped, env={"SDL_AUDIODRIVER": "alsa"},
             steps=play_and_quit, status=0, stdout="notice"),
        dict(name="audio_device_lost_in_a_game", maze=shipped,
             env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": "{dir}/audio.raw"},
             file_size_limit=audio_limit, steps=play_and_quit, status=0, stdout="notice",
             checks=[audio_file_filled(audio_limit)]),
        # The BGI line as the program prints it, and on standard error one line of ours
        # instead of the drivers' complaints (Wayland's about XDG_RUNTIME_DIR among them).
        dict(name="no_display", maze=shipped, display=False, unset=["DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"],
             env={"SDL_AUDIODRIVER": "dummy"}, status=1, stdout=one_line(" BGI Error: "),
             stderr=lambda err: err == NO_DISPLAY_HINT),
        # A display named but not there: tried a few times, then the same ending, and our line
        # names it.
        dict(name="display_unreachable", maze=shipped, display=False, unset=["WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"],
             env={"SDL_AUDIODRIVER": "dummy", "DISPLAY": ":9999"}, status=1, stdout=one_line(" BGI Error: "),
             stderr=one_line("zarpel: no display to open a window on: DISPLAY=:9999 cannot be reached")),
        dict(name="closed_during_the_title_tune", maze=shipped, env={"SDL_AUDIODRIVER": "dummy"},
             steps=[("wait", 1.5), ("close", None)], status=0, stdout="notice"),
        dict(name="closed_during_the_pause", maze=shipped, env={"SDL_AUDIODRIVER": "dummy"},
             steps=[("wait", 1), ("key", "p"), ("wait", 1.5), ("key", "space"), ("wait", 1), ("close", None)],
             status=0, stdout="notice"),
        dict(name="closed_during_an_explosion", maze=tnt, env={"SDL_AUDIODRIVER": "dummy"},
             steps=[("wait", 1), ("key", "p"), ("wait", 1.05), ("close", None)], status=0, stdout="notice"),
        dict(name="closed_during_the_life_lost_tune", maze=tnt, env={"SDL_AUDIODRIVER": "dummy"},
             steps=[("wait", 1), ("key", "p"), ("wait", 1.8), ("close", None)], status=0, stdout="notice"),
        dict(name="closed_during_the_high_scores", maze=shipped, env={"SDL_AUDIODRIVER": "dummy"},
             steps=[("wait", 1), ("key", "p"), ("wait", 2), ("key", "Escape"), ("wait", 1.5), ("close", None)],
             status=0, stdout="notice"),
        dict(name="closed_during_the_legend", maze=shipped, env={"SDL_AUDIODRIVER": "dummy"},
             steps=[("wait", 1), ("key", "d"), ("wait", 2), ("key", "Escape"), ("wait", 2), ("close", None)],
             status=0, stdout="notice"),
        # Ctrl-C in the terminal, or a polite kill, ends the game as the close button does.
        dict(name="interrupted_from_the_terminal_in_a_game", maze=shipped, env={"SDL_AUDIODRIVER": "dummy"},
             steps=[("wait", 1), ("key", "p"), ("wait", 1.5), ("signal", signal.SIGINT)], status=0, stdout="notice"),
        dict(name="terminated_during_the_pause", maze=shipped, env={"SDL_AUDIODRIVER": "dummy"},
             steps=[("wait", 1), ("key", "p"), ("wait", 1.5), ("key", "space"), ("wait", 0.5),
                    ("signal", signal.SIGTERM)], status=0, stdout="notice"),
        # A terminal closed under the game, or Ctrl-\\: the same as SIGTERM.
        dict(name="hung_up_in_a_game", maze=shipped, env={"SDL_AUDIODRIVER": "dummy"},
             steps=[("wait", 1), ("key", "p"), ("wait", 1.5), ("signal", signal.SIGHUP)], status=0, stdout="notice"),
        dict(name="quit_signal_in_the_menu", maze=shipped, env={"SDL_AUDIODRIVER": "dummy"},
             steps=[("wait", 1.5), ("signal", signal.SIGQUIT)], status=0, stdout="notice"),
        # Started with a standard stream closed: the display's connection must not take its
        # number (the closing notice would go into the X protocol and the program hang).
        dict(name="stdin_closed", maze=shipped, env={"SDL_AUDIODRIVER": "dummy"}, closed=[0],
             steps=[("wait", 1), ("key", "p"), ("wait", 1), ("close", None)], status=0, stdout="notice"),
        dict(name="stdout_closed", maze=shipped, env={"SDL_AUDIODRIVER": "dummy"}, closed=[1],
             steps=[("wait", 1), ("key", "p"), ("wait", 1), ("close", None)], status=0, stdout=nothing),
        # The host's figures go to standard error at the end, while the window is still open.
        dict(name="stderr_closed", maze=shipped, env={"SDL_AUDIODRIVER": "dummy", "ZARPEL_HOST_STATS": "1"}, closed=[2],
             steps=[("wait", 1), ("key", "p"), ("wait", 1), ("key", "Escape"), ("wait", 4), ("key", "q")],
             status=0, stdout="notice"),
        # `zarpel /V | true`: the notice meets a pipe nobody reads; the end is the normal one.
        dict(name="stdout_a_broken_pipe", maze=shipped, env={"SDL_AUDIODRIVER": "dummy"}, pipe="broken",
             steps=[("wait", 1.5), ("key", "q")], status=0, stdout=nothing),
        # Larger than the 1024 x 768 screen: one line, status 1, no window and no notice.
        dict(name="window_larger_than_the_screen", maze=shipped, env={"SDL_AUDIODRIVER": "dummy"},
             args=["--window=2000x1000", "/V"], window=False, status=1, stdout=nothing,
             stderr=one_line("zarpel: cannot open a window: 2000x1000 is larger than the screen (1024x768)")),
        # F11 twice with no window manager: the server leaves the window as it was, and
        # the picture must fit it each time, as before the first F11.
        dict(name="fullscreen_twice_without_a_window_manager", maze=shipped, env={"SDL_AUDIODRIVER": "dummy"},
             steps=[("wait", 1.5), ("shot", None), ("key", "F11"), ("wait", 1), ("shot", None), ("key", "F11"),
                    ("wait", 1), ("shot", None), ("close", None)],
             status=0, stdout="notice", checks=[pictures_alike]),
        # The connection breaks: the game is stopped the normal way, one line says why, and the
        # status tells that something went wrong (Xlib's own handling would end the process
        # inside its call, with its own message).
        dict(name="connection_to_the_display_cut", maze=shipped, env={"SDL_AUDIODRIVER": "dummy"},
             steps=[("wait", 1), ("key", "p"), ("wait", 1.5), ("kill_client", None)], status=1, stdout="notice",
             stderr=lost_line),
        dict(name="display_server_gone", maze=shipped, env={"SDL_AUDIODRIVER": "dummy"},
             steps=[("wait", 1), ("key", "p"), ("wait", 1.5), ("kill_display", None)], status=1, stdout="notice",
             stderr=lost_line),
        # As at the end of a session: the game told to end, and the display gone while it
        # writes its notice (held up here by a full pipe), before it closes its window.
        dict(name="display_gone_as_the_game_ends", maze=shipped, env={"SDL_AUDIODRIVER": "dummy"}, pipe="full",
             steps=[("wait", 1.5), ("signal", signal.SIGHUP), ("wait", 1), ("kill_display", None), ("drain", None)],
             status=1, stdout="notice", stderr=lost_line),
    ]


def quit_race(zarpel, maze, work, env, count):
    """Starts and quits the game count times on one display: Q in the menu and the close
    button in turn, each as soon as the title is up. Returns the number of failed quits."""
    xvfb, display = start_xvfb(work, "quits")
    run = os.path.join(work, "quits")
    shutil.rmtree(run, ignore_errors=True)
    os.makedirs(run)
    shutil.copy(maze, os.path.join(run, "WORMSCRN.DAT"))
    env = dict(env, DISPLAY=display, SDL_AUDIODRIVER="dummy")
    failed = 0
    started = time.time()
    try:
        for i in range(count):
            with open(os.path.join(run, "stderr.txt"), "w+") as err:
                proc = subprocess.Popen([zarpel, "--window=640x480", "/V"], cwd=run, env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err)
                window = wait_window(display, proc)
                problem = None
                if window is None:
                    problem = "no window appeared (the program %s)" % (
                        "still runs" if proc.poll() is None else "ended with status %d" % proc.returncode)
                elif i % 2 == 0:
                    subprocess.run(["xdotool", "key", "--window", window, "q"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                else:
                    subprocess.run([sys.executable, CLOSE_WINDOW, window], env=env)
                try:
                    out, _ = proc.communicate(timeout=30)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    out, _ = proc.communicate()
                    problem = problem or "hangs"
                err.seek(0)
                text = err.read().split(LSAN_SUPPRESSIONS)[0]
                if problem is None and (proc.returncode != 0 or text or not out.decode().endswith(NOTICE_END)):
                    problem = "status %s" % proc.returncode
                if problem is not None:
                    problem += ", stdout %r, stderr %r" % (out.decode(errors="replace")[-200:], text[-300:])
            if problem is not None:
                failed += 1
                print("quit %d (%s): %s" % (i, "Q" if i % 2 == 0 else "close", problem), flush=True)
            if (i + 1) % 100 == 0:
                print("%d quits, %d failed, %.0f s" % (i + 1, failed, time.time() - started), flush=True)
    finally:
        xvfb.terminate()
        xvfb.wait()
    print("quits: %d, failed: %d, %.0f s" % (count, failed, time.time() - started))
    return failed


def main(argv):
    if len(argv) < 5:
        print(__doc__)
        return 2
    zarpel, mazetool, levels, work = (os.path.abspath(a) for a in argv[1:5])
    rest = argv[5:]
    sanitized = "--sanitized" in rest
    wanted = [a for a in rest if not a.startswith("--") and not a.isdigit()]
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            print("SKIPPED: %s is not installed (scripts/install-deps.sh brings it)" % tool)
            return 77
    os.makedirs(work, exist_ok=True)
    shipped, tnt = make_mazes(mazetool, levels, work)
    env = dict(os.environ)
    for key in ("SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_VIDEODRIVER"):
        env.pop(key, None)
    if "--quits" in rest:
        count = int(rest[rest.index("--quits") + 1])
        return 1 if quit_race(zarpel, shipped, work, env, count) else 0
    if sanitized:
        # Mesa's GL drivers are loaded and unloaded by SDL and leave what they hold behind;
        # the software renderer keeps them out. What other system libraries keep is listed
        # in the suppressions.
        env["SDL_RENDER_DRIVER"] = "software"
        env["SDL_FRAMEBUFFER_ACCELERATION"] = "0"
        supp = "suppressions=" + os.path.join(HERE, "lsan.supp")
        env["LSAN_OPTIONS"] = (env["LSAN_OPTIONS"] + ":" + supp) if env.get("LSAN_OPTIONS") else supp
    failed = 0
    for case in cases(shipped, tnt):
        if wanted and case["name"] not in wanted:
            continue
        problems = run_case(case, zarpel, work, env)
        print("%-36s %s" % (case["name"], "ok" if not problems else "FAILED"))
        for p in problems:
            print("    " + p)
        failed += bool(problems)
    if not wanted or "quits" in wanted:
        # A short run of the long mode: a wake-up that reached the window after it was
        # destroyed failed about one quit in 200.
        lost = quit_race(zarpel, shipped, work, env, 10 if sanitized else 20)
        print("%-36s %s" % ("quits", "ok" if not lost else "FAILED"))
        failed += bool(lost)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
