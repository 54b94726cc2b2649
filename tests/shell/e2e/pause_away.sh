#!/usr/bin/env bash
# The window minimised in the middle of a game, under a window manager: the game stands
# still while it is away and goes on when it is back, the countdown losing nothing. The
# trace shows it: of the time from P to Esc, the eight seconds away never reached the
# program's clock, and the countdown went down by no more than the game's time on it.
#
#   pause_away.sh ZARPEL MAZE_FILE WORK_DIR
set -euo pipefail

zarpel=$1 maze=$2 work=$3
. "$(dirname "$0")/../../support/xvfb.sh"

need_tools Xvfb xdotool openbox python3

rm -rf "$work"
mkdir -p "$work"
xvfb_pid="" wm_pid="" game_pid=""
cleanup() {
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

start_xvfb "$work"
echo "Xvfb on $DISPLAY"

# A window manager, to minimise and restore the window as a desktop does. xdotool's desktop
# commands answer once it has taken the screen.
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do xdotool get_num_desktops >/dev/null 2>&1 && break; sleep 0.1; done

cp "$maze" "$work/WORMSCRN.DAT"
cd "$work"
SDL_AUDIODRIVER=dummy "$zarpel" --window=640x480 --trace trace.txt /V >stdout.txt 2>stderr.txt &
game_pid=$!
find_window stderr.txt
timeout 10 xdotool windowactivate --sync "$wid"
echo "window $wid"

sleep 2
xdotool key p
p_at=$(date +%s.%N)
sleep 2.5
timeout 10 xdotool windowminimize --sync "$wid"
minimised_at=$(date +%s.%N)
sleep 8
timeout 10 xdotool windowactivate --sync "$wid"
restored_at=$(date +%s.%N)
sleep 1
xdotool key Escape
esc_at=$(date +%s.%N)
sleep 4
xdotool key q
for _ in $(seq 100); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.1; done
status=0
if kill -0 "$game_pid" 2>/dev/null; then
    echo "FAILED: the game did not end after Q"
    exit 1
fi
wait "$game_pid" || status=$?
game_pid=""
if [ "$status" -ne 0 ]; then
    echo "FAILED: status $status"
    cat stderr.txt
    exit 1
fi

python3 - trace.txt "$p_at" "$minimised_at" "$restored_at" "$esc_at" <<'PY'
import sys

trace = sys.argv[1]
p_at, minimised_at, restored_at, esc_at = (float(a) for a in sys.argv[2:6])
ticks = []
for line in open(trace):
    fields = dict(f.split("=", 1) for f in line.split())
    ticks.append((float(fields["t"]), int(fields["time"]), int(fields["lives"])))
print(f"P, minimised, restored, Esc at 0, {minimised_at - p_at:.2f}, {restored_at - p_at:.2f}, "
      f"{esc_at - p_at:.2f} s")
# The worm is left to itself: a game that its deaths ended before Esc shows nothing.
if len(ticks) < 2 or ticks[-1][2] != 0 or ticks[-2][2] == 0:
    print("FAILED: the game did not last until Esc")
    sys.exit(1)
wall = esc_at - p_at
program = ticks[-1][0] - ticks[0][0]
lost = ticks[0][1] - ticks[-1][1]
print(f"from P to Esc: {wall:.2f} s on the wall, {program:.2f} s of game on the program's clock; "
      f"countdown {ticks[0][1]} -> {ticks[-1][1]}")
failed = False
# Eight seconds away, which the program must not have seen. Some of them may have passed
# before the window manager had the window minimised, which on a busy machine has taken
# seconds.
if program > wall - 4:
    print("FAILED: the program's clock ran on while the window was away")
    failed = True
if lost > program + 1:
    print("FAILED: the countdown lost more than the time the window was there")
    failed = True
sys.exit(1 if failed else 0)
PY
