#!/usr/bin/env bash
# The desktop game against the floor (bench/floor: the least an SDL2 program with our window
# and audio device costs), before and after, in one run: under one Xvfb with SDL's dummy
# audio driver, interleaved (floor, before, after; before, after, floor; ...) five times,
# each in the menu, a play game, the pause and a demo. Prints CPU (the program threads and
# the audio callback's thread apart), peak memory and start to the first picture, with the
# load average beside every figure, and each program's ratio to the floor. Where
# gnome-nibbles, chocolate-doom or dosbox are installed, they are measured in the same
# rounds (start to their window, CPU after it, memory).
#
#   bash bench/run_desktop.sh [BUILD_DIR] [--before REV] [--rounds N] [--phase SECONDS]
#                             [--starts N] [--timing]
# BUILD_DIR defaults to build/ beside this folder; it is configured if need be. The before
# tree (REV, default a407d74) is exported with git archive into BUILD_DIR/before/ and built
# there. --starts N: after the rounds, N more starts of each, taking turns, with nothing
# looking for the window while it opens (default 15). --timing also runs timing_bench's
# figures (waits, drift over 60 s of the demo cycle, the tunes through the synthesis)
# first. About 14 minutes with the defaults (5 rounds, 6 s per state, 15 starts), 2 more
# with --timing. Needs Xvfb, xdotool, python3 and git. Run
# it on a quiet machine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build="$root/build"
before_rev=a407d74
rounds=5
starts=15
phase=6
timing=0
while [ $# -gt 0 ]; do
    case "$1" in
        --before) before_rev=$2; shift ;;
        --rounds) rounds=$2; shift ;;
        --starts) starts=$2; shift ;;
        --phase) phase=$2; shift ;;
        --timing) timing=1 ;;
        *) build=$1 ;;
    esac
    shift
done

for tool in Xvfb xdotool python3 cmake git; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 1; }
done

configure() {
    [ -f "$2/CMakeCache.txt" ] ||
        cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${@:3}" >/dev/null
}
configure "$root" "$build"
cmake --build "$build" --target zarpel mazefile timing_bench floor -j2 >/dev/null
build=$(cd "$build" && pwd)

# The before tree: exported, not checked out, so that the clone's worktrees stay as they are.
before_src="$build/before/src-$before_rev"
before_build="$build/before/build-$before_rev"
if [ ! -d "$before_src" ]; then
    mkdir -p "$before_src"
    git -C "$root" archive "$before_rev" | tar -x -C "$before_src"
fi
configure "$before_src" "$before_build" -DZARPEL_TESTS=OFF
cmake --build "$before_build" --target zarpel -j2 >/dev/null

echo "== machine"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "after: $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)$(git -C "$root" diff --quiet HEAD 2>/dev/null || echo ' with changes'); before: $before_rev"
echo "cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
echo "kernel: $(uname -r); SDL $(pkg-config --modversion sdl2 2>/dev/null || echo '?')"
echo "build type: $(grep -m1 CMAKE_BUILD_TYPE: "$build/CMakeCache.txt" | cut -d= -f2)"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

if [ "$timing" = 1 ]; then
    bench="$build/bench/timing_bench"
    echo "== the program's waits, real clock, no window"
    "$bench" wake
    "$bench" music 10
    "$bench" tunes 1
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cp "$build/WORMSCRN.DAT" "$work/"
    (cd "$work" && "$bench" game 60)
fi

others=()
command -v gnome-nibbles >/dev/null && others+=(--other "nibbles=Nibbles=gnome-nibbles")
command -v chocolate-doom >/dev/null && others+=(--other "doom=Chocolate Doom=chocolate-doom -window")
command -v dosbox >/dev/null && others+=(--other "dosbox=DOSBox=dosbox")

echo "== under Xvfb, /V"
python3 "$here/compare_session.py" --maze "$build/WORMSCRN.DAT" --rounds "$rounds" --phase "$phase" \
    --starts "$starts" \
    --program "floor=$build/bench/floor" --program "before=$before_build/zarpel /V" \
    --program "after=$build/zarpel /V" "${others[@]}"
