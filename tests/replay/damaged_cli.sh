#!/usr/bin/env bash
# Damaged and foreign recordings through the real program: each gives one line on standard
# error and status 1, and a sound one plays with status 0.
#
#   damaged_cli.sh ZARPEL MAZE_FILE GAME.zrec WORK_DIR
set -euo pipefail
zarpel=$1 maze=$2 game=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
cd "$work"
cp "$maze" WORMSCRN.DAT
cp "$game" good.zrec
head -c "$(($(wc -c <good.zrec) / 2))" good.zrec >cut-short.zrec
sed 's/^program .*/program 0.99Z/' good.zrec >other-version.zrec
sed 's/^maze \([0-9]*\) .*/maze \1 0123456789abcdef/' good.zrec >other-maze.zrec
head -c 3000 /dev/urandom >random-bytes.zrec
: >empty.zrec

failed=0
expect() {  # expect FILE STATUS TEXT
    local status=0
    "$zarpel" --playback "$1" --headless >"$1.out" 2>"$1.err" || status=$?
    local lines
    lines=$(wc -l <"$1.err")
    if [ "$status" -ne "$2" ] || { [ "$2" -ne 0 ] && { [ "$lines" -ne 1 ] || ! grep -q "$3" "$1.err"; }; }; then
        echo "FAILED: $1: status $status, $lines lines on stderr:"
        cat "$1.err"
        failed=1
    else
        echo "$1: status $status $(cat "$1.err")"
    fi
}
expect good.zrec 0 ""
expect cut-short.zrec 1 "cut short"
expect other-version.zrec 1 "recorded by Zarpel 0.99Z"
expect other-maze.zrec 1 "recorded with another maze file"
expect random-bytes.zrec 1 "not a Zarpel recording"
expect empty.zrec 1 "not a Zarpel recording"
expect missing.zrec 1 "cannot open the recording"
exit "$failed"
