#!/usr/bin/env bash
# Runs one fuzz target for a given time with libFuzzer, niced, in a work folder that keeps
# its corpus from run to run.
#
#   run.sh TARGET SECONDS FUZZ_BUILD_DIR WORK_DIR
#
# TARGET is maze_file, game, music, command_line or recording. The corpus grows in
# WORK_DIR/corpus/TARGET, seeded from tests/fuzz/corpus/TARGET (and the shipped maze file);
# a finding lands in WORK_DIR/findings/ and makes the script fail. The last lines of
# WORK_DIR/TARGET.log carry libFuzzer's figures.
set -euo pipefail

target=$1 seconds=$2 build=$(cd "$3" && pwd) work=$4
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
work=$(cd "$work" && pwd)
binary="$build/tests/fuzz/fuzz_$target"
[ -x "$binary" ] || { echo "no $binary: build it with ZARPEL_FUZZ=ON first"; exit 2; }

corpus="$work/corpus/$target"
mkdir -p "$corpus" "$work/findings"
cp -n "$here/corpus/$target/"* "$corpus/" 2>/dev/null || true
if [ "$target" = maze_file ] && [ -f "$build/WORMSCRN.DAT" ]; then
    cp -n "$build/WORMSCRN.DAT" "$corpus/shipped"
fi

case $target in
    maze_file) max_len=12000 ;;
    game) max_len=4096 ;;
    recording) max_len=8192 ;;
    *) max_len=1024 ;;
esac

log="$work/$target.log"
status=0
# Paths are absolute: the targets make a folder of their own current.
nice -n 19 "$binary" "$corpus" \
    -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2560 -max_len="$max_len" \
    -artifact_prefix="$work/findings/$target-" -print_final_stats=1 \
    >"$log" 2>&1 || status=$?

grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n1 || true
grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" || true
if [ "$status" -ne 0 ]; then
    echo "FUZZ FINDING in $target (status $status):"
    grep -E 'ERROR|zarpel fuzz|SUMMARY|Test unit written' "$log" | head -n 20
    exit 1
fi
echo "$target: no finding in $seconds s"
