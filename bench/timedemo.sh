#!/usr/bin/env bash
# The timedemo of one regression game per mode, RUNS times each (default 7): the median run's
# line of `zarpel --timedemo`, and the slowest and fastest speed against real time, with the
# machine's load before and after.
#
#   bench/timedemo.sh [BUILD_DIR] [RUNS]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build} runs=${2:-7}
games=$repo/tests/replay/games
[ -x "$build/zarpel" ] || { echo "timedemo.sh: no $build/zarpel; build it first" >&2; exit 2; }

echo "$(git -C "$repo" log -1 --format=%h) $(date -u '+%F %H:%M UTC') load $(cut -d' ' -f1-3 /proc/loadavg)"
for game in descent time-out keys-cga; do
    # "timedemo FILE: T ticks in W s: R ticks/s, X x real time (P s of play)", by speed.
    lines=$(for _ in $(seq "$runs"); do "$build/zarpel" --timedemo "$games/$game.zrec"; done |
        sort -t, -k2 -n)
    median=$(sed -n "$(((runs + 1) / 2))p" <<<"$lines")
    slowest=$(head -n1 <<<"$lines" | sed 's/.*, \([0-9]*\) x real.*/\1/')
    fastest=$(tail -n1 <<<"$lines" | sed 's/.*, \([0-9]*\) x real.*/\1/')
    echo "$game ($(grep '^arg' "$games/$game.zrec" | cut -d' ' -f2 | paste -sd' ')): median ${median#timedemo $games/} (runs $slowest to $fastest x)"
done
echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
