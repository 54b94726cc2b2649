#!/usr/bin/env bash
# Every desktop measurement of bench/README.md in one run: the program thread's waits, the
# drift of the program clock through music and demo games, the speaker synthesis against
# every tune's nominal lengths, and the game in a real window under Xvfb in each video
# mode (CPU in the menu, a game and the pause, start-up, memory, picture latency, the
# recorded title tune).
#
#   bash bench/run_desktop.sh [BUILD_DIR] [--long]
# BUILD_DIR defaults to build/ beside this folder; it is configured if need be and the
# targets zarpel, mazefile and timing_bench are built in it. --long runs the demo cycle for
# 10 minutes instead of one. Takes about 7 minutes (16 with --long). Needs Xvfb, xdotool,
# ImageMagick and python3. Figures depend on what else the machine runs: run it on a quiet
# machine, niced jobs aside.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build="$root/build"
game_seconds=60
for arg in "$@"; do
    case "$arg" in
        --long) game_seconds=600 ;;
        *) build=$arg ;;
    esac
done

for tool in Xvfb xdotool import python3 cmake; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 1; }
done

[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target zarpel mazefile timing_bench -j2 >/dev/null
build=$(cd "$build" && pwd)
bench="$build/bench/timing_bench"

echo "== machine"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "commit: $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
echo "cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
echo "kernel: $(uname -r); SDL $(pkg-config --modversion sdl2 2>/dev/null || echo '?')"
echo "build type: $(grep -m1 CMAKE_BUILD_TYPE: "$build/CMakeCache.txt" | cut -d= -f2)"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "== program thread, real clock, no window"
"$bench" wake
"$bench" music 10
"$bench" tunes 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/WORMSCRN.DAT" "$work/"
(cd "$work" && "$bench" game "$game_seconds")

# SDL's file writer records the sound for the title tune's check, but its writes cost the
# audio thread some CPU of their own; the dummy driver runs the same callbacks and writes
# nothing, which is nearer what the program itself costs.
session() {
    python3 "$here/desktop_session.py" --zarpel "$build/zarpel" --maze "$build/WORMSCRN.DAT" --bench "$bench" "$@"
}
echo "== window under Xvfb, /V"
session --mode /V --starts 10 --audio disk
for mode in /V /E /C; do
    echo "== window under Xvfb, $mode"
    session --mode "$mode" --starts 3 --audio dummy
done
