#!/usr/bin/env bash
# A game recorded in the real window under Xvfb, keys from xdotool, sound to SDL's file
# writer. Played back headless it must give the live game's trace tick for tick and its
# console text; played back in the window it must give the same trace, show the same
# pictures (screenshots in the pause and at the high-score table) and sound the same notes
# as the live game.
#
#   desktop_replay.sh ZARPEL REPLAY_DIFF MAZE_FILE WORK_DIR
set -euo pipefail

zarpel=$1 replay_diff=$2 maze=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
audio() { python3 "$here/../shell/e2e/analyse.py" audio "$@"; }
same() { python3 "$here/same_picture.py" "$@"; }
. "$here/../support/xvfb.sh"

need_tools Xvfb xdotool import python3

rm -rf "$work"
mkdir -p "$work"
cp "$maze" "$work/WORMSCRN.DAT"
cd "$work"

xvfb_pid="" game_pid=""
cleanup() {
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

start_xvfb "$work"

# until_same REF NAME SECONDS [SHARE]: screenshots until one shows the picture of REF, in
# SHARE of its pixels (0.999).
until_same() {
    local deadline=$((SECONDS + $3))
    while :; do
        shot "$2"
        same "$1" "$2" "${4:-0.999}" && return 0
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.25
    done
}
# settled NAME SECONDS [APART]: screenshots APART seconds apart (4) until two in a row are
# the same, so that the picture kept is one the game holds (the pause), not play, an
# explosion or a tune.
settled() {
    local deadline=$((SECONDS + $2))
    shot "$1" || return 1
    while :; do
        sleep "${3:-4}"
        shot "$1.next" || return 1
        if same "$1" "$1.next" 1 >/dev/null; then
            rm -f "$1.next"
            return 0
        fi
        mv "$1.next" "$1"
        [ "$SECONDS" -ge "$deadline" ] && return 1
    done
}
wait_end() {  # wait_end: the game's status, or 124 when it does not end within 60 s
    for _ in $(seq 600); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$game_pid" 2>/dev/null; then
        kill "$game_pid"
        game_pid=""
        return 124
    fi
    local status=0
    wait "$game_pid" || status=$?
    game_pid=""
    return "$status"
}

failed=0
check() { if "$@"; then :; else echo "FAILED: $*"; failed=1; fi; }

# The live game, recorded. F12 in the pause saves the picture as the program drew it, under
# the first free number: 0001 is there already and stays as it was.
mkdir -p live-pictures window-pictures
echo "not a picture" >live-pictures/zarpel-0001.png
XDG_PICTURES_DIR="$work/live-pictures" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/live.raw" \
    "$zarpel" --record live.zrec --trace live.trace --window=640x480 /V >live.out 2>live.err &
game_pid=$!
find_window ./*.err
focus_window
sleep 2
xdotool key p
sleep 5
for k in Down Right space; do xdotool key "$k"; sleep 0.6; done
check settled live-pause.ppm 40
xdotool key F12
# The pause lasts: the playback's F12 must land in it too, after its screenshots found it.
sleep 3
for k in x 3 Up m Left 2; do xdotool key "$k"; sleep 0.7; done
xdotool key Escape
# The new score's row flashes for 3 s and then holds, white, for 2 s: the first picture held
# for 0.75 s from 2.5 s on. A shot at a fixed time caught the flashing on a slow machine.
sleep 2.5
check settled live-scores.ppm 15 0.75
xdotool key q
status=0
wait_end || status=$?
check test "$status" -eq 0
check test -s live.trace
check test "$(cat live-pictures/zarpel-0001.png)" = "not a picture"
check test -s live-pictures/zarpel-0002.png
# F12 is the host's: no key of that scan code reached the program.
check test "$(grep -c '^k [0-9]* 0 134 ' live.zrec)" -eq 0
echo "live game: $(wc -l <live.trace) ticks, $(grep -c '^k ' live.zrec) keys, $(grep -c '^c ' live.zrec) clock and $(grep -c '^t ' live.zrec) calendar lines recorded"

# Headless: the same trace, the same console text.
status=0
"$zarpel" --playback live.zrec --headless --trace headless.trace >headless.out 2>headless.err ||
    status=$?
check test "$status" -eq 0
check cmp live.trace headless.trace
check cmp live.out headless.out
"$replay_diff" live.zrec live.trace "$work" || failed=1
"$replay_diff" --speaker live.zrec speaker.txt
# The title tune, as the program sent it, to the sample; then the whole game's notes
# against the window's playback.
check audio live.raw speaker.txt 7

# In the window, at the recorded speed: the same trace, pictures and notes.
XDG_PICTURES_DIR="$work/window-pictures" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/window.raw" \
    "$zarpel" --playback live.zrec --trace window.trace --window=640x480 >window.out 2>window.err &
game_pid=$!
find_window ./*.err
focus_window
# Every pixel: the pause's first picture can still show the countdown a second before the
# one it holds, which 0.999 lets through, and F12 would save that picture.
check until_same live-pause.ppm window-pause.ppm 30 1
xdotool key F12
check until_same live-scores.ppm window-scores.ppm 30
status=0
wait_end || status=$?
check test "$status" -eq 0
check cmp live.trace window.trace
check cmp live.out window.out
# The pictures F12 saved in the pause, live and played back, are the same file.
check cmp live-pictures/zarpel-0002.png window-pictures/zarpel-0001.png
check audio window.raw speaker.txt 7
check python3 "$here/same_sound.py" live.raw window.raw 60

if [ "$failed" -ne 0 ]; then
    echo "--- stderr:"
    cat ./*.err
    exit 1
fi
echo "desktop replay: every check held"
