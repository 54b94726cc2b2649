#!/usr/bin/env python3
"""Programs measured side by side under one Xvfb, interleaved (A B C, B C A, C A B, then
backwards, C B A, A C B, ..., ROUNDS times), each in the same states: the menu, a play game,
the pause and a demo, driven by the same keys. Per state: CPU of the whole process and of its
threads (the SDL audio thread apart from the rest), the X server's CPU beside it; per
session: start to the first picture (as the program prints it) or to its window's map, and
the peak resident memory (VmHWM).
Medians over the rounds, the load average of the rounds beside every figure, and each
program's ratio to the first one (the floor).

  compare_session.py --maze PATH [--rounds 5] [--phase 6] [--audio dummy] [--starts 15]
                     [--state menu|game|pause|demo]
                     --program "NAME=PATH [ARGS]" [--program ...]
                     [--other NAME=WINDOW_REGEX=COMMAND ...]

--state: each session measures that state alone, reached from the menu by the same keys, so
that the programs take turns in it more often in the same minutes.

--program: a program that answers the game's keys (p, space, Escape, d) and prints
"host: first picture on screen at N us" (monotonic clock) on standard error; the first one
is the floor the others are held against. --other: a program of another kind (started by
COMMAND, its window found by WINDOW_REGEX); only its first state, its start to the window
and its memory are measured.
"""
import argparse
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import xvfb as xvfb_support  # noqa: E402  (the tests' own Xvfb start)
sys.path.insert(0, HERE)
import desktop_session  # noqa: E402  (its per-thread CPU reading)
CLOSE_WINDOW = os.path.join(HERE, "..", "tests", "shell", "e2e", "close_window.py")
STATES = ["menu", "game", "pause", "demo"]
# The keys (and the seconds to let each settle) that take a program from its menu to a state.
FROM_MENU = {"menu": [], "game": [("p", 2)], "pause": [("p", 2), ("space", 1)], "demo": [("d", 2)]}


def start_xvfb():
    # -noreset: when the last client leaves, Xvfb resets, and a program starting in that
    # moment can lose its window (here 4 of 25 floor starts right after a game had closed;
    # none of 25 with -noreset).
    xvfb, display = xvfb_support.start(os.devnull, "-noreset", screen="1280x1024x24")
    os.environ["DISPLAY"] = display
    return xvfb


def load1():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def thread_cpu_ns(pid):
    """CPU time so far by group: 'audio' (SDL's audio threads), 'program' (all others)."""
    groups = {"audio": 0, "program": 0}
    for name, ns in desktop_session.process_cpu_ns(pid).items():
        groups["audio" if name.startswith("SDLAudio") else "program"] += ns
    return groups


def peak_rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def find_window(regex, timeout_s=30):
    """Polls for a visible window whose name matches; returns (id, monotonic s when seen)."""
    end = time.monotonic() + timeout_s
    while time.monotonic() < end:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", regex],
                             capture_output=True, text=True).stdout.split()
        if out:
            return out[0], time.monotonic()
        time.sleep(0.005)
    return None, None


class session:
    def __init__(self, argv, work, xvfb_pid, window_regex, env, keyed):
        self.xvfb_pid = xvfb_pid
        self.stderr_path = os.path.join(work, "stderr.txt")
        self.launched = time.monotonic()
        self.proc = subprocess.Popen(argv, cwd=work, env=env, stdout=subprocess.DEVNULL,
                                     stderr=open(self.stderr_path, "w"))
        if keyed:
            # The program prints when its first picture was out; its window is looked for
            # later, where xdotool's search, a process started every 5 ms, would compete
            # with the start it measures.
            time.sleep(1)
        self.wid, self.mapped = find_window(window_regex)
        if self.wid is None:
            self.proc.kill()
            self.proc.wait()
            raise RuntimeError(f"no window of {argv[0]} appeared")
        subprocess.run(["xdotool", "windowfocus", self.wid], capture_output=True)

    def key(self, name):
        subprocess.run(["xdotool", "key", name], check=False)

    def cpu_over(self, seconds):
        a = thread_cpu_ns(self.proc.pid)
        xa = sum(thread_cpu_ns(self.xvfb_pid).values())
        la = load1()
        t0 = time.monotonic()
        time.sleep(seconds)
        b = thread_cpu_ns(self.proc.pid)
        xb = sum(thread_cpu_ns(self.xvfb_pid).values())
        wall = time.monotonic() - t0
        pct = {k: (b[k] - a[k]) / 1e9 / wall * 100 for k in b}
        pct["total"] = pct["audio"] + pct["program"]
        pct["xserver"] = (xb - xa) / 1e9 / wall * 100
        return pct, max(la, load1())

    def close(self):
        rss = peak_rss_kib(self.proc.pid)
        subprocess.run([sys.executable, CLOSE_WINDOW, self.wid], check=False)
        try:
            self.proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        with open(self.stderr_path) as f:
            lines = [line.rstrip() for line in f if line.startswith("host:")]
        return rss, lines


def first_picture_ms(lines, launched):
    for line in lines:
        m = re.search(r"first picture on screen at (\d+) us", line)
        if m and int(m.group(1)) > 0:
            return (int(m.group(1)) / 1e6 - launched) * 1000
    return None


def run_program(argv, work, xvfb_pid, env, phase, keyed, regex, only=None):
    """One session; returns {state: (cpu dict, load)}, start ms, rss KiB, host lines.
    only: that state alone, reached by the same keys from the menu."""
    s = session(argv, work, xvfb_pid, regex, env, keyed)
    states = {}
    time.sleep(2)
    if only is not None and keyed:
        for k, settle in FROM_MENU[only]:
            s.key(k)
            time.sleep(settle)
        states[only] = s.cpu_over(phase)
    else:
        states["menu"] = s.cpu_over(phase)
        if keyed:
            s.key("p")
            time.sleep(2)
            states["game"] = s.cpu_over(phase)
            s.key("space")
            time.sleep(1)
            states["pause"] = s.cpu_over(phase)
            s.key("space")
            time.sleep(1)
            s.key("Escape")
            time.sleep(8)  # the high-score table, then the menu
            s.key("d")
            time.sleep(2)
            states["demo"] = s.cpu_over(phase)
    rss, lines = s.close()
    start = first_picture_ms(lines, s.launched) if keyed else (s.mapped - s.launched) * 1000
    return states, start, rss, lines


def program_work(work, name, maze):
    """Each program's own folder, with the maze file."""
    run_work = os.path.join(work, name)
    os.makedirs(run_work, exist_ok=True)
    if not os.path.exists(os.path.join(run_work, "WORMSCRN.DAT")):
        shutil.copy(maze, run_work)
    return run_work


def quiet_start(argv, work, env):
    """Start to the first picture, with nothing else started meanwhile: the window is looked
    for once, 1.5 s later, and closed."""
    stderr_path = os.path.join(work, "stderr.txt")
    launched = time.monotonic()
    proc = subprocess.Popen(argv, cwd=work, env=env, stdout=subprocess.DEVNULL,
                            stderr=open(stderr_path, "w"))
    time.sleep(1.5)
    wid, _ = find_window("^(Zarpel|floor)$", timeout_s=10)
    if wid is not None:
        subprocess.run([sys.executable, CLOSE_WINDOW, wid], check=False)
    try:
        proc.wait(timeout=15)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    with open(stderr_path) as f:
        return first_picture_ms([line for line in f if line.startswith("host:")], launched)


def turn_order(items, k):
    """The order of round k: turned on by k, and backwards once every program has begun a
    round, so that a program follows each of the others (turning alone keeps the same
    neighbours)."""
    n = len(items)
    order = items[k % n:] + items[:k % n]
    return order[::-1] if (k // n) % 2 else order


def spread(values):
    values = sorted(values)
    return statistics.median(values), values[0], values[-1]


def load_range(loads):
    return f"load {min(loads):.2f}-{max(loads):.2f}"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--maze", required=True)
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--phase", type=float, default=6)
    p.add_argument("--audio", default="dummy")
    p.add_argument("--program", action="append", default=[], help="NAME=PATH [ARGS]")
    p.add_argument("--other", action="append", default=[], help="NAME=WINDOW_REGEX=COMMAND")
    p.add_argument("--state", choices=STATES,
                   help="measure this state alone in each session (programs taking turns)")
    p.add_argument("--starts", type=int, default=15,
                   help="quiet starts per program after the rounds, taking turns")
    args = p.parse_args()
    programs = []
    for n, cmd in (x.split("=", 1) for x in args.program):
        argv = shlex.split(cmd)
        programs.append((n, [os.path.abspath(argv[0])] + argv[1:], True, "^(Zarpel|floor)$"))
    for x in args.other:
        n, regex, cmd = x.split("=", 2)
        programs.append((n, shlex.split(cmd), False, regex))

    work = tempfile.mkdtemp(prefix="zarpel-compare-")
    shutil.copy(args.maze, os.path.join(work, "WORMSCRN.DAT"))
    xvfb = start_xvfb()
    env = dict(os.environ, ZARPEL_HOST_STATS="1", SDL_AUDIODRIVER=args.audio)
    results = {pr[0]: [] for pr in programs}
    quiet = {pr[0]: [] for pr in programs}
    try:
        print(f"{len(programs)} programs, {args.rounds} rounds interleaved, {args.phase:g} s per state, "
              f"SDL audio driver {args.audio}, {os.cpu_count()} cores, load at start {load1():.2f}")
        for r in range(args.rounds):
            # A start right after another program has closed can be slower, so no program
            # always comes after the same one.
            for name, argv, keyed, regex in turn_order(programs, r):
                run_work = program_work(work, name, args.maze)
                try:
                    states, start, rss, lines = run_program(argv, run_work, xvfb.pid, env, args.phase,
                                                             keyed, regex, args.state)
                except RuntimeError as e:
                    print(f"round {r + 1} {name}: {e}")
                    continue
                results[name].append((states, start, rss, lines, load1()))
                figures = "  ".join(f"{st} {v[0]['total']:.2f}%" for st, v in states.items())
                start_text = f"{start:.1f} ms" if start is not None else "?"
                print(f"round {r + 1} {name:8s} start {start_text}  peak {rss} KiB  {figures}  "
                      f"(load {load1():.2f})", flush=True)
        keyed_programs = [pr for pr in programs if pr[2]]
        for k in range(args.starts):
            for name, argv, _, _ in turn_order(keyed_programs, k):
                ms = quiet_start(argv, program_work(work, name, args.maze), env)
                if ms is not None:
                    quiet[name].append((ms, load1()))
    finally:
        xvfb.terminate()
        xvfb.wait()

    floor = programs[0][0]

    def all_starts(name):
        """The starts of the rounds and the quiet ones, (ms, load) each: five starts alone
        spread too widely to tell two programs a fifth apart."""
        return [(res[1], res[4]) for res in results[name] if res[1] is not None] + quiet[name]

    def state_figure(name, state, key):
        runs = [res[0][state] for res in results[name] if state in res[0]]
        if not runs:
            return None
        return spread([c[key] for c, _ in runs]), [load for _, load in runs]

    print()
    print("== medians over the rounds (min-max), with the 1-minute load average of those rounds")
    for name, _, keyed, _ in programs:
        if not results[name] and not quiet[name]:
            continue
        print(f"-- {name}")
        for state in STATES:
            f = state_figure(name, state, "total")
            if f is None:
                continue
            (med, lo, hi), loads = f
            (pm, _, _), _ = state_figure(name, state, "program")
            (am, _, _), _ = state_figure(name, state, "audio")
            (xm, _, _), _ = state_figure(name, state, "xserver")
            print(f"cpu {state:5s} {med:5.2f} % of a core ({lo:.2f}-{hi:.2f}); program threads {pm:.2f}, "
                  f"audio thread {am:.2f}; X server {xm:.2f}  [{load_range(loads)}]")
        starts = [res[1] for res in results[name] if res[1] is not None]
        loads = [res[4] for res in results[name]]
        if starts:
            med, lo, hi = spread(starts)
            what = "first picture" if keyed else "window mapped"
            print(f"start to the {what}: {med:.1f} ms ({lo:.1f}-{hi:.1f})  [{load_range(loads)}]")
        if quiet[name]:
            med, lo, hi = spread([ms for ms, _ in quiet[name]])
            print(f"start to the first picture, {len(quiet[name])} quiet starts: {med:.1f} ms "
                  f"({lo:.1f}-{hi:.1f})  [{load_range([ld for _, ld in quiet[name]])}]")
        every = all_starts(name)
        if starts and quiet[name]:
            med, lo, hi = spread([ms for ms, _ in every])
            print(f"start to the first picture, all {len(every)} starts: {med:.1f} ms "
                  f"({lo:.1f}-{hi:.1f})  [{load_range([ld for _, ld in every])}]")
        rss = [res[2] for res in results[name] if res[2] is not None]
        if rss:
            med, lo, hi = spread(rss)
            print(f"peak resident memory: {med / 1024:.1f} MiB ({lo / 1024:.1f}-{hi / 1024:.1f})  "
                  f"[{load_range(loads)}]")
        for lines in (res[3] for res in results[name][-1:]):
            for line in lines:
                if re.search(r"speaker|pictures|cpu by thread", line):
                    print(f"  last round: {line}")

    print()
    print(f"== ratios to {floor} (median against median; the loads of both programs' rounds)")
    for name, _, keyed, _ in programs[1:]:
        if (not results[name] or not results[floor]) and not (quiet[name] and quiet[floor]):
            continue
        parts = []
        for state in STATES if keyed else ["menu"]:
            mine, theirs = state_figure(name, state, "total"), state_figure(floor, state, "total")
            if mine is None or theirs is None or theirs[0][0] <= 0:
                continue
            mp, _ = state_figure(name, state, "program")
            fp, _ = state_figure(floor, state, "program")
            ma, _ = state_figure(name, state, "audio")
            fa, _ = state_figure(floor, state, "audio")
            ratio = mine[0][0] / theirs[0][0]
            detail = (f"program {mp[0] / fp[0]:.2f} x, audio {ma[0] / fa[0]:.2f} x"
                      if fp[0] > 0 and fa[0] > 0 else "")
            parts.append(f"cpu {state} {ratio:.2f} x ({detail}) [{load_range(mine[1] + theirs[1])}]")
        loads = [res[4] for res in results[name] + results[floor]]
        rss = [res[2] for res in results[name] if res[2]]
        frss = [res[2] for res in results[floor] if res[2]]
        if rss and frss:
            parts.append(f"peak memory {statistics.median(rss) / statistics.median(frss):.2f} x "
                         f"[{load_range(loads)}]")
        st = [res[1] for res in results[name] if res[1] is not None]
        fst = [res[1] for res in results[floor] if res[1] is not None]
        if st and fst:
            parts.append(f"start {statistics.median(st) / statistics.median(fst):.2f} x "
                         f"[{load_range(loads)}]")
        if quiet[name] and quiet[floor]:
            qm = statistics.median([ms for ms, _ in quiet[name]])
            qf = statistics.median([ms for ms, _ in quiet[floor]])
            qloads = [ld for _, ld in quiet[name] + quiet[floor]]
            parts.append(f"start, quiet starts {qm / qf:.2f} x [{load_range(qloads)}]")
        if st and fst and quiet[name] and quiet[floor]:
            am = statistics.median([ms for ms, _ in all_starts(name)])
            af = statistics.median([ms for ms, _ in all_starts(floor)])
            aloads = [ld for _, ld in all_starts(name) + all_starts(floor)]
            parts.append(f"start, all starts {am / af:.2f} x [{load_range(aloads)}]")
        print(f"-- {name} / {floor}")
        for part in parts:
            print(f"   {part}")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
