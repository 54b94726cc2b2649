#!/usr/bin/env bash
# The desktop game in a real window: Xvfb for a screen, xdotool for the keys, SDL's file
# writer for the speaker. The title appears, P starts a game, an arrow key steers, Esc ends
# the game with the high-score table, Q quits with the closing notice and status 0; the
# screenshots and the recorded sound are held against the headless machine's session.
#
#   desktop_e2e.sh ZARPEL REFERENCE_RUN MAZE_FILE WORK_DIR
set -euo pipefail

zarpel=$1 reference=$2 maze=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
analyse() { python3 "$here/analyse.py" "$@"; }
. "$here/../../support/xvfb.sh"

need_tools Xvfb xdotool import python3

rm -rf "$work"
mkdir -p "$work/ref" "$work/run"
"$reference" "$maze" "$work/ref"

xvfb_pid="" game_pid=""
cleanup() {
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

start_xvfb "$work"
echo "Xvfb on $DISPLAY"

cp "$maze" "$work/run/WORMSCRN.DAT"
cd "$work/run"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/run/audio.raw" \
    "$zarpel" --window=960x720 /V >stdout.txt 2>stderr.txt &
game_pid=$!

find_window stderr*.txt
focus_window
shown_at=$SECONDS
echo "window $wid"

failed=0
check() { if "$@"; then :; else echo "FAILED: $*"; failed=1; fi; }

# The title screen, with its tune playing.
check until_shown "$work/ref/title.ppm" title.ppm 0.99 10

# P, once the tune's first notes have sounded: the playfield, the worm on its start cell.
while [ $((SECONDS - shown_at)) -lt 5 ]; do sleep 0.2; done
xdotool key p
check until_shown "$work/ref/game.ppm" game.ppm 0.98 10
# Up: the worm turns and runs up the screen. A wall stops it after a few cells and may send
# it into its own body, so a series of screenshots is taken and one must show the turn.
xdotool key Up
for i in $(seq 12); do shot "steer$i.ppm"; sleep 0.2; done
steered() {
    for i in $(seq 12); do analyse steer game.ppm "steer$i.ppm" 320 200 8 up && return 0; done
    return 1
}
check steered

# Esc: the game ends and the high-score table follows; its flashing stops after 3 s.
xdotool key Escape
sleep 3.3
check until_shown "$work/ref/scores.ppm" scores.ppm 0.98 2

# Back at the menu: Q quits.
sleep 3
xdotool key q
status=0
for _ in $(seq 200); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$game_pid" 2>/dev/null; then
    echo "FAILED: the game did not end after Q"
    failed=1
else
    wait "$game_pid" || status=$?
    game_pid=""
    check test "$status" -eq 0
    check cmp stdout.txt "$work/ref/console.txt"
fi

# The title tune's first notes, at their pitches and lengths to the sample.
check analyse audio audio.raw "$work/ref/speaker.txt" 10

# A second session, ended by the window's close button in the middle of a game: the
# program still leaves the normal way, with its notice and status 0.
SDL_AUDIODRIVER=dummy "$zarpel" --window=640x480 /C >stdout2.txt 2>stderr2.txt &
game_pid=$!
find_window
sleep 1
xdotool key p
sleep 2
python3 "$here/close_window.py" "$wid"
for _ in $(seq 100); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$game_pid" 2>/dev/null; then
    echo "FAILED: the game did not end when its window was closed"
    failed=1
else
    status=0
    wait "$game_pid" || status=$?
    game_pid=""
    check test "$status" -eq 0
    check cmp stdout2.txt "$work/ref/console.txt"
fi

if [ "$failed" -ne 0 ]; then
    echo "--- stderr of the game:"
    cat stderr.txt
    exit 1
fi
echo "desktop end-to-end: every check held"
