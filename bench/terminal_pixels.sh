#!/usr/bin/env bash
# The terminal host in a real terminal under Xvfb, measured: `zarpel MODE --terminal` in
# xterm as a VT340 (sixel), in kitty, or in xterm as it comes (half blocks), with
# ZARPEL_HOST_STATS=1; P, then the worm steered for about SECONDS with xdotool, then Esc and
# Q. Prints the host's figures and saves screenshots of the title and the game in OUT_DIR.
# usage: bench/terminal_pixels.sh ZARPEL sixel|kitty|blocks [SECONDS] [OUT_DIR] [MODE] [COLSxROWS]
set -euo pipefail
bash "$(dirname "$0")/../scripts/install-deps.sh" bench
game=$(readlink -f "$1")
kind=$2
seconds=${3:-20}
out=${4:-/tmp/zarpel-terminal-pixels}
mode=${5:-/V}
size=${6:-110x40}
mkdir -p "$out"
work=$(mktemp -d)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=$display
sleep 1
run="cd '$(dirname "$game")' && ZARPEL_HOST_STATS=1 '$game' $mode --terminal 2> '$work/stats'; echo \$? > '$work/status'"
case $kind in
    sixel) xterm -ti vt340 -fa 'DejaVu Sans Mono' -fs 9 -geometry "$size+0+0" -e bash -c "$run" & ;;
    blocks) xterm -fa 'DejaVu Sans Mono' -fs 9 -geometry "$size+0+0" -e bash -c "$run" & ;;
    kitty) LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE -o initial_window_width=900 \
               -o initial_window_height=640 bash -c "$run" >/dev/null 2>&1 & ;;
    *) echo "sixel or kitty" >&2; exit 2 ;;
esac
terminal=$!
sleep 5
import -window root "$out/$kind-${mode#/}-title.png"
xdotool mousemove 300 300
xdotool key p
end=$((SECONDS + seconds))
keys=(Up Left Down Left)
i=0
while ((SECONDS < end)); do
    sleep 1.5
    xdotool key "${keys[i % 4]}"
    i=$((i + 1))
    ((i == 2)) && import -window root "$out/$kind-${mode#/}-game.png"
done
xdotool key Escape
sleep 7
xdotool key q
for _ in $(seq 50); do [[ -s $work/status ]] && break; sleep 0.2; done
kill $terminal 2>/dev/null || true
echo "$kind: status $(cat "$work/status" 2>/dev/null)"
cat "$work/stats"
uptime
