#!/usr/bin/env python3
"""The terminal host in tmux, measured: bytes sent to the terminal per picture in a game,
the program's CPU in a game, and the time from a key sent to the worm's head turning.

usage: terminal_session.py ZARPEL [SECONDS] [COLSxROWS]   (the maze file beside ZARPEL)
"""
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "shell", "terminal"))
import cells  # noqa: E402

GAME = os.path.abspath(sys.argv[1])
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 20
COLS, ROWS = (int(v) for v in (sys.argv[3] if len(sys.argv) > 3 else "200x60").split("x"))
SOCKET = "zarpel-bench-%d" % os.getpid()
WORK = "/tmp/zarpel-terminal-bench-%d" % os.getpid()
os.makedirs(WORK, exist_ok=True)


def tmux(*args):
    return subprocess.run(["tmux", "-L", SOCKET, "-f", "/dev/null"] + list(args), check=True,
                          capture_output=True, text=True).stdout


def pixels():
    return cells.pixels(cells.parse(tmux("capture-pane", "-p", "-e"), COLS))


def fresh(prev, now, top):
    """The centre of the pixels that turned from black to a colour: the worm's front."""
    xs, ys = [], []
    for y in range(top, min(len(prev), len(now))):
        for x in range(min(len(prev[y]), len(now[y]))):
            if prev[y][x] in (None, 0) and now[y][x] not in (None, 0):
                xs.append(x)
                ys.append(y)
    return (sum(xs) / len(xs), sum(ys) / len(ys)) if xs else None


def turn_latency(key, dx, dy, top):
    """Seconds from send-keys to the first look at the head moving the new way."""
    prev = pixels()
    last = None
    tmux("send-keys", key)
    sent = time.monotonic()
    while time.monotonic() - sent < 1.0:
        now = pixels()
        f = fresh(prev, now, top)
        if f is not None and last is not None:
            mx, my = f[0] - last[0], f[1] - last[1]
            if (dx and mx * dx > 1 and abs(my) < abs(mx)) or (dy and my * dy > 1 and abs(mx) < abs(my)):
                return time.monotonic() - sent
        if f is not None:
            last = f
        prev = now
    return None


with open(os.path.join(WORK, "run.sh"), "w") as f:
    f.write('cd "%s"\nZARPEL_HOST_STATS=1 exec env -u DISPLAY "%s" /V --terminal 2> "%s/stats"\n'
            % (os.path.dirname(GAME), GAME, WORK))
tmux("new-session", "-d", "-x", str(COLS), "-y", str(ROWS), "bash --norc --noprofile %s/run.sh; sleep 600" % WORK)
try:
    time.sleep(2)
    tmux("send-keys", "p")
    time.sleep(1.0)
    top = int(ROWS * 2 * 14 / 200) + 1
    pid = int(tmux("display-message", "-p", "#{pane_pid}"))
    child = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout.split()
    game_pid = int(child[0]) if child else pid

    def cpu():
        f = open("/proc/%d/stat" % game_pid).read().rsplit(")", 1)[1].split()
        return (int(f[11]) + int(f[12])) / os.sysconf("SC_CLK_TCK")

    cpu0, t0 = cpu(), time.monotonic()
    lat = []
    legs = [("Up", 0, -1), ("Left", -1, 0), ("Down", 0, 1), ("Left", -1, 0)]
    end = time.monotonic() + SECONDS
    i = 0
    while time.monotonic() < end:
        key, dx, dy = legs[i % len(legs)]
        v = turn_latency(key, dx, dy, top)
        if v is not None:
            lat.append(v)
        i += 1
        time.sleep(0.3)
    cpu1, t1 = cpu(), time.monotonic()
    tmux("send-keys", "Escape")
    time.sleep(6)
    tmux("send-keys", "q")
    time.sleep(1.5)
finally:
    subprocess.run(["tmux", "-L", SOCKET, "kill-server"], capture_output=True)
print("terminal %dx%d, game %.1f s" % (COLS, ROWS, t1 - t0))
print("program CPU in the game: %.1f %% of one core" % (100 * (cpu1 - cpu0) / (t1 - t0)))
if lat:
    lat.sort()
    print("key to turn seen: %d of %d turns, median %.0f ms, min %.0f ms, max %.0f ms"
          % (len(lat), i, 1000 * statistics.median(lat), 1000 * lat[0], 1000 * lat[-1]))
print(open(os.path.join(WORK, "stats")).read().strip())
print(subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())
