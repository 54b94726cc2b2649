#!/usr/bin/env bash
# The speaker's latency and underruns, and how long changes take to reach the screen, over
# the demo cycle (the title and its tune, the demo, the legend, again and again) in a real
# window under Xvfb with SDL's dummy audio driver, beside busy loops that keep the machine's
# load up. Prints the host's own figures (ZARPEL_HOST_STATS) and the load average. The
# floor (bench/floor) runs beside it the whole time, its audio thread counting dry spells
# as the host counts them: what both count, the machine did to every thread, not the game.
#
#   bash bench/demo_latency.sh [BUILD_DIR] [--minutes 10] [--busy 2] [--nice 10] [--realtime]
# BUILD_DIR defaults to build/ (configured and built if need be). --busy: how many busy
# loops run beside the game, each at nice --nice. --realtime: both programs' audio threads
# run under the real-time scheduler at the priority the game's takes itself where allowed
# (chrt, SCHED_RR 1; needs root), so that a dry spell both have in the same moment is the
# machine's, not the scheduler's. Each of the game's dry spells is printed with whether the
# floor had one then. --trace: the kernel's scheduler events for both audio threads are
# recorded (tracefs; needs root), and bench/audio_trace.py tells for each dry spell how late
# the thread's timer woke it and how long it then waited for a core, and what held the core.
# Needs Xvfb, xdotool and python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build="$root/build"
minutes=10
busy=2
niceness=10
realtime=0
trace=0
while [ $# -gt 0 ]; do
    case "$1" in
        --minutes) minutes=$2; shift ;;
        --busy) busy=$2; shift ;;
        --nice) niceness=$2; shift ;;
        --realtime) realtime=1 ;;
        --trace) trace=1 ;;
        *) build=$1 ;;
    esac
    shift
done
for tool in Xvfb xdotool python3 cmake; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 1; }
done
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target zarpel mazefile floor -j2 >/dev/null
build=$(cd "$build" && pwd)

work=$(mktemp -d)
pids=()
tracefs=/sys/kernel/tracing
trace_off() {
    echo 0 > "$tracefs/tracing_on"
    for event in sched_wakeup sched_switch; do
        echo 0 > "$tracefs/events/sched/$event/enable"
        echo 0 > "$tracefs/events/sched/$event/filter"
    done
    echo 1408 > "$tracefs/buffer_size_kb"
    echo local > "$tracefs/trace_clock"
}
cleanup() {
    if [ "$trace" = 1 ] && [ -f "$tracefs/tracing_on" ]; then trace_off; fi
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cp "$build/WORMSCRN.DAT" "$work/"

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"

for _ in $(seq "$busy"); do
    nice -n "$niceness" sh -c 'while :; do :; done' &
    pids+=($!)
done

echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'); commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
echo "$busy busy loops at nice $niceness beside the game; $minutes minutes of the demo cycle, /V"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
# The floor first: the game's window, opened last, keeps the keyboard, so that it never
# counts itself away.
SDL_AUDIODRIVER=dummy "$build/bench/floor" >/dev/null 2> "$work/floor.txt" &
floor=$!
pids+=($floor)
floor_wid=$(timeout 30 xdotool search --sync --name '^floor$' | head -1)
(cd "$work" && SDL_AUDIODRIVER=dummy ZARPEL_HOST_STATS=1 exec "$build/zarpel" /V >/dev/null 2> "$work/stderr.txt") &
game=$!
pids+=($game)
wid=$(timeout 30 xdotool search --sync --name '^Zarpel$' | head -1)
audio_tasks=()
for pid in "$floor" "$game"; do
    for task in /proc/"$pid"/task/*; do
        if grep -q '^SDLAudio' "$task/comm" 2>/dev/null; then
            if [ "$realtime" = 1 ]; then chrt -r -p 1 "${task##*/}" >/dev/null; fi
            audio_tasks+=("$task")
        fi
    done
done
# Each audio thread's scheduling policy (0: the normal one, 2: real-time round robin), nice
# value, page faults and context switches, from /proc (stat fields 41, 19, 10 and 12): a
# thread that faults can wait for its process's memory map, whatever its priority.
audio_threads() {
    local task stat f
    for task in "${audio_tasks[@]}"; do
        stat=$(cat "$task/stat" 2>/dev/null) || continue
        read -r -a f <<< "${stat##*) }"
        echo "$(cat "${task%/task/*}/comm") audio thread $1: policy ${f[38]}, nice ${f[16]}," \
            "${f[7]} minor and ${f[9]} major page faults," \
            "$(awk '/^voluntary_ctxt/{v=$2} /^nonvoluntary_ctxt/{n=$2}
                END{printf "%s voluntary and %s involuntary context switches", v, n}' "$task/status")"
    done
}
audio_threads "at the start"
if [ "$trace" = 1 ]; then
    [ -f "$tracefs/tracing_on" ] || mount -t tracefs nodev "$tracefs"
    tids=("${audio_tasks[@]##*/}")
    echo 0 > "$tracefs/tracing_on"
    echo > "$tracefs/trace"
    echo mono > "$tracefs/trace_clock"  # the programs' monotonic clock
    echo 40000 > "$tracefs/buffer_size_kb"
    echo "pid == ${tids[0]} || pid == ${tids[1]}" > "$tracefs/events/sched/sched_wakeup/filter"
    echo "prev_pid == ${tids[0]} || prev_pid == ${tids[1]} || next_pid == ${tids[0]} || next_pid == ${tids[1]}" \
        > "$tracefs/events/sched/sched_switch/filter"
    echo 1 > "$tracefs/events/sched/sched_wakeup/enable"
    echo 1 > "$tracefs/events/sched/sched_switch/enable"
    echo 1 > "$tracefs/tracing_on"
    # Each core's steal (ticks of 1/100 s) every 250 ms, on the monotonic clock.
    python3 -c '
import time
while True:
    with open("/proc/stat") as f:
        rows = [line.split() for line in f if line.startswith("cpu") and line[3] != " "]
    print(int(time.monotonic() * 1e6), " ".join(r[8] for r in rows), flush=True)
    time.sleep(0.25)' > "$work/steal.txt" &
    pids+=($!)
fi
# Time the hypervisor gave neither core to this machine (steal, /proc/stat): a thread can
# wake late for that alone, whatever its priority.
steal_ticks() { awk '/^cpu /{print $9}' /proc/stat; }
steal_before=$(steal_ticks)
loads=()
end=$((SECONDS + minutes * 60))
while [ $SECONDS -lt $end ]; do
    sleep 30
    loads+=("$(cut -d' ' -f1 /proc/loadavg)")
done
audio_threads "at the end"
python3 "$root/tests/shell/e2e/close_window.py" "$wid"
python3 "$root/tests/shell/e2e/close_window.py" "$floor_wid"
wait "$game" || true
wait "$floor" || true
if [ "$trace" = 1 ]; then
    echo 0 > "$tracefs/tracing_on"
    cat "$tracefs/trace" > "$work/trace.txt"
    trace_off
fi
steal_after=$(steal_ticks)
echo "load average (1 min) every 30 s: ${loads[*]}"
echo "stolen by the hypervisor, both cores: $(( (steal_after - steal_before) * 1000 / $(getconf CLK_TCK) )) ms"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
grep '^host:' "$work/stderr.txt"
grep '^floor:' "$work/floor.txt"
# Each of our dry spells beside the floor's: one the floor had in the same moment, the
# machine did to both processes.
python3 "$here/audio_trace.py" --beside "$work/stderr.txt" "$work/floor.txt"
if [ "$trace" = 1 ]; then
    python3 "$here/audio_trace.py" "$work/trace.txt" "$work/steal.txt" \
        "floor=${tids[0]}:$work/floor.txt" "zarpel=${tids[1]}:$work/stderr.txt"
fi
