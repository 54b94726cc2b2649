#!/usr/bin/env bash
# clang-tidy (.clang-tidy) over the program and the tools, with the flags of the build's
# compile_commands.json. Usage: scripts/tidy.sh [BUILD_DIR] [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=${2:-2}
# mazetool's command line is being rewritten; it joins the list once that lands.
later='^tools/mazetool/main\.cpp$'
# Only the browser build compiles these; it has no clang-tidy run (speaker_node.cpp is
# checked on its own below).
browser_only='^src/(platform/hosts/web/(browser_page|speaker_node)|shell/web_main)\.cpp$'
git ls-files 'src/*.cpp' 'tools/*.cpp' | grep -Ev "$later" | grep -Ev "$browser_only" |
    xargs -P "$jobs" -n 4 clang-tidy -p "$build" --quiet 2> >(grep -v ' warnings\? generated\.$' >&2)
# The audio node's module needs no Emscripten header: checked with the plain language flags.
clang-tidy --quiet src/platform/hosts/web/speaker_node.cpp -- -std=c++20 -Isrc \
    2> >(grep -v ' warnings\? generated\.$' >&2)
