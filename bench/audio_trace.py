#!/usr/bin/env python3
"""What the kernel did with the two audio threads of demo_latency.sh --trace: from a
tracefs record of sched_wakeup and sched_switch for both (clock mono, the programs' own
monotonic clock), per thread how late its timer woke it after each 10 ms sleep and how long
it then waited for a core; and each dry spell a program printed with the same two figures
for the sleep that ran dry, the task that held the core, and the steal the hypervisor
counted on that core around it.

  audio_trace.py TRACE STEAL_LOG NAME=TID:STATS_FILE ...
  audio_trace.py --beside OUR_STATS FLOOR_STATS
      each of our dry spells, and whether the floor had one in the same moment
"""
import re
import sys

SLEEP_US = 10_000  # SDL's dummy driver sleeps one buffer after each callback


def read_trace(path, tids):
    """[(us, tid, 'wake' | 'in' | 'out', cpu, task on the core)]"""
    events = []
    line_re = re.compile(r"^\s*(.+?)-(\d+)\s+\[(\d+)\]\s+\S+\s+([\d.]+): (sched_\w+): (.*)")
    with open(path) as f:
        for line in f:
            m = line_re.match(line)
            if not m:
                continue
            us = round(float(m[4]) * 1e6)
            on_core = f"{m[1]}-{m[2]}"
            if m[5] == "sched_wakeup":
                pid = re.search(r" pid=(\d+)", m[6])[1]
                if pid in tids:
                    events.append((us, pid, "wake", int(m[3]), on_core))
            else:
                prev = re.search(r"prev_pid=(\d+)", m[6])[1]
                nxt = re.search(r"next_pid=(\d+)", m[6])[1]
                if prev in tids:
                    events.append((us, prev, "out", int(m[3]), on_core))
                if nxt in tids:
                    events.append((us, nxt, "in", int(m[3]), on_core))
    return events


def sleeps(events, tid):
    """Each sleep of the thread: (went to sleep, timer late by, then waited for a core, cpu,
    task that had the core when it woke)."""
    out = []
    asleep = woke = None
    for us, t, kind, cpu, on_core in events:
        if t != tid:
            continue
        if kind == "out":
            asleep, woke = us, None
        elif kind == "wake" and asleep is not None:
            woke = (us, cpu, on_core)
        elif kind == "in" and woke is not None:
            out.append((asleep, woke[0] - asleep - SLEEP_US, us - woke[0], woke[1], woke[2]))
            asleep = woke = None
    return out


def read_steal(path):
    """[(us, [steal ticks per cpu])], as sampled every 250 ms."""
    rows = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            rows.append((int(parts[0]), [int(x) for x in parts[1:]]))
    return rows


def steal_around(rows, cpu, at_us):
    """Steal ticks (1/100 s) counted on the core between the samples either side of at_us."""
    before = [r for r in rows if r[0] <= at_us]
    after = [r for r in rows if r[0] > at_us]
    if not before or not after:
        return None
    return after[0][1][cpu] - before[-1][1][cpu]


def dry_spells(stats_file):
    """[(us, gap us)]: the dry spells a program printed, each at the callback before it."""
    with open(stats_file) as f:
        return [(int(at), float(gap) * 1000) for gap, at in re.findall(
            r"speaker dry spell: a callback ([\d.]+) ms after the one at (\d+) us", f.read())]


def beside(ours_file, floor_file):
    floor = dry_spells(floor_file)
    for at, gap in dry_spells(ours_file):
        both = any(f_at < at + gap and at < f_at + f_gap for f_at, f_gap in floor)
        print(f"our dry spell of {gap / 1000:.1f} ms: the floor's audio thread "
              f"{'was late in the same moment' if both else 'was not'}")


def percentile(values, q):
    values = sorted(values)
    return values[int(q * (len(values) - 1))] if values else 0


def main():
    if sys.argv[1] == "--beside":
        beside(sys.argv[2], sys.argv[3])
        return
    trace, steal_log, programs = sys.argv[1], sys.argv[2], sys.argv[3:]
    named = {}
    for spec in programs:
        name, rest = spec.split("=", 1)
        tid, stats_file = rest.split(":", 1)
        named[tid] = (name, stats_file)
    events = read_trace(trace, set(named))
    steal = read_steal(steal_log)
    for tid, (name, stats_file) in named.items():
        s = sleeps(events, tid)
        late = [x[1] for x in s]
        wait = [x[2] for x in s]
        print(f"{name} audio thread, {len(s)} sleeps: timer late by median {percentile(late, .5) / 1000:.3f} ms, "
              f"99.9th {percentile(late, .999) / 1000:.1f} ms, max {max(late, default=0) / 1000:.1f} ms, "
              f"{sum(v > 1000 for v in late)} over 1 ms; then waited for a core median "
              f"{percentile(wait, .5) / 1000:.3f} ms, max {max(wait, default=0) / 1000:.1f} ms, "
              f"{sum(v > 1000 for v in wait)} over 1 ms")
        for at, gap in dry_spells(stats_file):
            # The sleep that began just after the callback before the gap.
            dry = [x for x in s if at <= x[0] <= at + 1000]
            if not dry:
                print(f"  dry spell of {gap / 1000:.1f} ms at {at} us: not in the trace")
                continue
            asleep, timer_late, waited, cpu, on_core = dry[0]
            stolen = steal_around(steal, cpu, asleep + SLEEP_US)
            print(f"  dry spell of {gap / 1000:.1f} ms: its timer {timer_late / 1000:.1f} ms late, then "
                  f"{waited / 1000:.1f} ms before it ran; {on_core} had core {cpu}; steal counted "
                  f"on that core in the 250 ms around it: {'?' if stolen is None else stolen * 10} ms")


if __name__ == "__main__":
    main()
