#!/usr/bin/env python3
"""The desktop game in a real window under Xvfb, measured from outside and by its own
figures (ZARPEL_HOST_STATS): CPU of the whole process in the menu, in a play game, paused
and in a demo; start-up time to the first picture on screen; peak memory; how late the
waits woke; how long a change took to reach the screen; the title tune as SDL's file
writer recorded it, note by note against its nominal lengths.

  desktop_session.py --zarpel PATH --maze PATH --bench PATH [--mode /V] [--phase 10]
                     [--starts 10] [--starts-only] [--audio disk|dummy] [--shots DIR]

--bench is timing_bench (for the title tune's nominal changes). Needs Xvfb and xdotool.
Figures depend on what else the machine runs; the load average is printed with them.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import xvfb as xvfb_support  # noqa: E402  (the tests' own Xvfb start)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "shell", "e2e"))
import analyse  # noqa: E402  (the end-to-end test's sound analysis)

CLOSE_WINDOW = os.path.join(HERE, "..", "tests", "shell", "e2e", "close_window.py")


def start_xvfb(work):
    xvfb, display = xvfb_support.start(os.path.join(work, "xvfb.log"), screen="1280x1024x24")
    os.environ["DISPLAY"] = display
    return xvfb


def process_cpu_ns(pid):
    """CPU time of every thread of the process so far, in ns, by thread name."""
    by_name = {}
    task_dir = f"/proc/{pid}/task"
    try:
        tids = os.listdir(task_dir)
    except OSError:  # the process has ended
        return by_name
    for tid in tids:
        try:
            with open(f"{task_dir}/{tid}/schedstat") as f:
                ns = int(f.read().split()[0])
            with open(f"{task_dir}/{tid}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        name = re.sub(r"\d+$", "", name)  # llvmpipe-0, llvmpipe-1 ... as one
        by_name[name] = by_name.get(name, 0) + ns
    return by_name


class game:
    def __init__(self, args, work, mode, xvfb_pid, extra_env=None):
        self.xvfb_pid = xvfb_pid
        env = dict(os.environ, ZARPEL_HOST_STATS="1", SDL_AUDIODRIVER=args.audio,
                   SDL_DISKAUDIOFILE=os.path.join(work, "audio.raw"))
        if extra_env:
            env.update(extra_env)
        self.stderr_path = os.path.join(work, "stderr.txt")
        self.launched_us = time.monotonic_ns() // 1000
        self.proc = subprocess.Popen([args.zarpel, mode], cwd=work, env=env, stdout=subprocess.DEVNULL,
                                     stderr=open(self.stderr_path, "w"))
        out = subprocess.run(["timeout", "30", "xdotool", "search", "--sync", "--name", "^Zarpel$"],
                             capture_output=True, text=True).stdout.split()
        if not out:
            self.proc.kill()
            raise RuntimeError("no window appeared")
        self.wid = out[0]
        subprocess.run(["xdotool", "windowfocus", self.wid], capture_output=True)

    def key(self, name):
        subprocess.run(["xdotool", "key", name], check=False)

    def shot(self, path):
        subprocess.run(["import", "-window", "root", path], check=False, capture_output=True)

    def cpu_over(self, seconds):
        """Share of one core the process used over the next `seconds`, by thread, and what
        the X server spent meanwhile."""
        a = process_cpu_ns(self.proc.pid)
        xa = sum(process_cpu_ns(self.xvfb_pid).values())
        t0 = time.monotonic()
        time.sleep(seconds)
        b = process_cpu_ns(self.proc.pid)
        xb = sum(process_cpu_ns(self.xvfb_pid).values())
        wall = time.monotonic() - t0
        threads = {k: (b.get(k, 0) - a.get(k, 0)) / 1e9 / wall * 100 for k in b}
        return sum(threads.values()), threads, (xb - xa) / 1e9 / wall * 100

    def close(self):
        subprocess.run([sys.executable, CLOSE_WINDOW, self.wid], check=False)
        try:
            self.proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise RuntimeError("the game did not end when its window was closed")
        with open(self.stderr_path) as f:
            return [line.rstrip() for line in f if line.startswith("host:")]


def first_frame_ms(stats, launched_us):
    for line in stats:
        m = re.search(r"first picture on screen at (\d+) us", line)
        if m and int(m.group(1)) > 0:
            return (int(m.group(1)) - launched_us) / 1000
    return None


def title_notes(args, work, audio_path, before_s):
    """Recorded title-tune notes against the nominal ones: lengths and rests within a sample."""
    log = subprocess.run([args.bench, "tune-log", "1"], capture_output=True, text=True, check=True).stdout
    nominal = os.path.join(work, "title_nominal.txt")
    with open(nominal, "w") as f:
        f.write(log)
    want = analyse.expected_notes(nominal)
    # Only the notes that ended before the menu was left.
    t0 = int(log.split()[0])
    ends = []
    for line in log.splitlines():
        at, hz = (int(x) for x in line.split())
        if hz == 0:
            ends.append(at - t0)
    count = sum(1 for e in ends if e < before_s * 1e6) // 2 - 1
    count = min(count, len(want))
    got = analyse.measured_notes(audio_path, count)
    edges = within = 0
    off = []
    for k in range(min(len(got), count)):
        _, elen, erest = want[k]
        _, glen, grest, _ = got[k]
        edges += 1
        if abs(glen - elen) <= 1:
            within += 1
        else:
            off.append(f"note {k} {glen} samples for {elen}")
        if k < count - 1:
            edges += 1
            if abs(grest - erest) <= 1:
                within += 1
            else:
                off.append(f"rest after note {k} {grest} samples for {erest}")
    return count, len(got), edges, within, off


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--zarpel", required=True)
    p.add_argument("--maze", required=True)
    p.add_argument("--bench", required=True)
    p.add_argument("--mode", default="/V")
    p.add_argument("--phase", type=float, default=10)
    p.add_argument("--starts", type=int, default=10)
    p.add_argument("--shots")
    p.add_argument("--starts-only", action="store_true", help="measure the start-up alone")
    p.add_argument("--audio", default="disk", choices=["disk", "dummy"],
                   help="SDL's audio driver: disk records the sound for the title tune's check")
    args = p.parse_args()

    work = tempfile.mkdtemp(prefix="zarpel-bench-")
    xvfb = start_xvfb(work)
    shutil.copy(args.maze, os.path.join(work, "WORMSCRN.DAT"))
    try:
        print(f"session {args.mode}, audio driver {args.audio}: load average {open('/proc/loadavg').read().split()[:3]} on "
              f"{os.cpu_count()} cores")

        # Start-up: launch to the first picture on screen, several times.
        starts = []
        for _ in range(args.starts):
            g = game(args, work, args.mode, xvfb.pid)
            time.sleep(1.0)
            ms = first_frame_ms(g.close(), g.launched_us)
            if ms is not None:
                starts.append(ms)
        if starts:
            starts.sort()
            print(f"start-up to the first picture on screen, {len(starts)} starts: "
                  f"median {starts[len(starts) // 2]:.1f} ms, best {starts[0]:.1f} ms, worst {starts[-1]:.1f} ms; "
                  f"{sum(1 for s in starts if s <= 80)} within 80 ms")

        if args.starts_only:
            return
        # One session through the menu, a play game, the pause and a demo.
        g = game(args, work, args.mode, xvfb.pid)
        time.sleep(2)
        phases = []
        phases.append(("menu (title tune)", *g.cpu_over(args.phase)))
        menu_left = time.monotonic_ns() // 1000
        if args.shots:
            g.shot(os.path.join(args.shots, "menu.png"))
        g.key("p")
        time.sleep(2)
        phases.append(("play game", *g.cpu_over(args.phase)))
        g.key("space")
        time.sleep(1)
        if args.shots:
            g.shot(os.path.join(args.shots, "paused.png"))
        phases.append(("paused", *g.cpu_over(args.phase)))
        g.key("space")
        time.sleep(1)
        g.key("Escape")
        time.sleep(8)  # the high-score table, then the menu
        g.key("d")
        time.sleep(2)
        phases.append(("demo game", *g.cpu_over(args.phase)))
        if args.shots:
            g.shot(os.path.join(args.shots, "demo.png"))
        stats = g.close()
        for name, total, threads, xserver in phases:
            detail = ", ".join(f"{k} {v:.2f}" for k, v in sorted(threads.items(), key=lambda kv: -kv[1]) if v >= 0.01)
            print(f"cpu {name:18s} {total:5.2f} % of one core   ({detail}; the X server {xserver:.2f})")
        for line in stats:
            print(line)
        if args.audio != "disk":
            return
        before_s = (menu_left - g.launched_us) / 1e6
        count, found, edges, within, off = title_notes(args, work, os.path.join(work, "audio.raw"), before_s)
        print(f"title tune from SDL's file writer: {found} of {count} notes found, "
              f"{within} of {edges} lengths and rests within one sample "
              f"({100 * within / max(1, edges):.1f} %){': ' if off else ''}{'; '.join(off)}")
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
