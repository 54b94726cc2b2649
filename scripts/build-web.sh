#!/usr/bin/env bash
# The game for the browser: a native build packs the maze file, Emscripten (Debian's
# package, offline) builds the program, and the page is put together in OUT_DIR.
#
#   build-web.sh OUT_DIR [NATIVE_BUILD_DIR]
# Emscripten's own library cache lives outside the tree (~/.cache/zarpel/emscripten), so
# that only the first build on a machine compiles its C and C++ libraries.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "$1")
native=$(realpath -m "${2:-$here/build}")
for tool in emcmake em++ node; do
    command -v "$tool" >/dev/null || { echo "build-web.sh: $tool is missing (scripts/install-deps.sh web)" >&2; exit 1; }
done
export EM_CACHE=${EM_CACHE:-$HOME/.cache/zarpel/emscripten}
# Debian's Emscripten freezes its cache in /usr/share; ours may grow.
export EM_FROZEN_CACHE=
# Debian's Emscripten finds its JavaScript modules (acorn) through NODE_PATH.
for d in /usr/share/nodejs /usr/lib/nodejs; do
    [ -d "$d" ] && NODE_PATH=${NODE_PATH:+$NODE_PATH:}$d
done
export NODE_PATH
mkdir -p "$EM_CACHE" "$out"

if [ ! -f "$native/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARPEL_TESTS=OFF >/dev/null
fi
cmake --build "$native" --target mazefile

cmake_dir="$out/.cmake"
if [ ! -f "$cmake_dir/CMakeCache.txt" ]; then
    emcmake cmake -S "$here" -B "$cmake_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARPEL_WEB=ON \
        -DZARPEL_CCACHE=OFF -DZARPEL_WEB_OUT="$out" -DZARPEL_WEB_MAZE_FILE="$native/WORMSCRN.DAT" >/dev/null
fi
cmake --build "$cmake_dir" --target web -j "${JOBS:-$(nproc)}"
