#!/usr/bin/env bash
# Installs, with apt-get, whatever this machine lacks of one set of packages. Does nothing
# when everything is there.
#
#   install-deps.sh play   building and running the game (make play, make install, make deb)
#   install-deps.sh web    building the game for the browser (make web): Emscripten
#   install-deps.sh test   the tests as well: GoogleTest, Xvfb, xdotool and openbox (a window
#                          manager), tmux, ImageMagick, clang with the sanitizer and fuzzer
#                          runtime, the validators of the install, Emscripten, Chromium and
#                          npm for the browser test
#   install-deps.sh bench  the tests and the terminals bench/terminal_pixels.sh draws in
#                          (xterm for sixel, kitty)
#   install-deps.sh        the same as test
set -euo pipefail
play=(build-essential cmake ninja-build pkg-config libsdl2-dev libpng-dev zlib1g-dev)
test=("${play[@]}" libgtest-dev libgmock-dev xvfb xauth xdotool imagemagick clang
      libclang-rt-14-dev python3 desktop-file-utils appstream lintian man-db tmux)
test+=(ccache clang-format clang-tidy openbox)
# Emscripten brings Debian's Node.js unless one of 12 or later is there (one that came another
# way brings its own npm).
web=("${play[@]}" emscripten)
test+=(emscripten chromium)
command -v npm >/dev/null || test+=(npm)
case "${1:-test}" in
    play) pkgs=("${play[@]}") ;;
    web) pkgs=("${web[@]}") ;;
    test) pkgs=("${test[@]}") ;;
    bench) pkgs=("${test[@]}" xterm kitty fonts-dejavu-core) ;;
    *) echo "usage: install-deps.sh [play|web|test|bench]" >&2; exit 2 ;;
esac
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
install() {
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
# Package lists that are already there (a recent update, the packages fetched beforehand)
# spare the update's time; missing or stale ones are refreshed once and the install tried
# again, with its messages shown.
if ! install 2>/dev/null; then
    $SUDO apt-get update -qq
    install
fi
