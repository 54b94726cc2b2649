#!/usr/bin/env bash
# Timing of the desktop game in a real window under Xvfb: how late the program's waits
# wake, how long a picture takes to reach the screen, what the process costs, and the
# lengths of the sounds that SDL's file writer recorded, in samples at 48 kHz.
#
#   bench/desktop_timing.sh [BUILD_DIR] [SECONDS]
# The title tune plays for 6 s, then a demo runs for SECONDS (default 30), then the window
# is closed. Needs Xvfb, xdotool and python3. Figures depend on what else the machine runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
seconds=${2:-30}
work=$(mktemp -d)
xvfb_pid="" game_pid=""
cleanup() {
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"

cp "$build/WORMSCRN.DAT" "$work/"
cd "$work"
ZARPEL_HOST_STATS=1 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" \
    "$build/zarpel" /V >/dev/null 2>stats.txt &
game_pid=$!
wid=$(timeout 30 xdotool search --sync --name '^Zarpel$' | head -n1)
xdotool windowfocus "$wid"
sleep 6
xdotool key d
sleep "$seconds"
python3 "$here/../tests/shell/e2e/close_window.py" "$wid"
wait "$game_pid" || true
game_pid=""

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
grep '^host:' stats.txt
python3 "$here/../tests/shell/e2e/analyse.py" lengths audio.raw
