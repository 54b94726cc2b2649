#!/usr/bin/env bash
# First play as a new player has it: a fresh clone in a minimal Debian 12 (debootstrap
# minbase with make and git), the play set's packages already in apt's cache, no build/
# folder. Times `make play` from the moment it is typed to the game's title window on an Xvfb
# screen, and says how long the packages and the build took. Run as root.
#
#   bench/first_play.sh [minbase|compiler] [RUNS]
#
# minbase   nothing but make and git: make play installs the compiler too
# compiler  g++ and cmake already there, as on a developer's machine (default)
#
# The base system is made once with debootstrap (from Debian's archive) and kept in
# ~/.cache/zarpel/first-play/; each run copies it, so every run starts as fresh as the first.
set -euo pipefail
kind=${1:-compiler} runs=${2:-1}
case $kind in minbase | compiler) ;; *) echo "usage: first_play.sh [minbase|compiler] [RUNS]" >&2; exit 2 ;; esac
[ "$(id -u)" -eq 0 ] || { echo "first_play.sh: run as root (chroot, mount)" >&2; exit 2; }
repo=$(cd "$(dirname "$0")/.." && pwd)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/zarpel/first-play
base=$cache/base-$kind run=$cache/run
play_set=$(sed -n 's/^play=(\(.*\))$/\1/p' "$repo/scripts/install-deps.sh")
mkdir -p "$cache"

inroot() {
    chroot "$1" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "${@:2}"
}
apt_in() { inroot "$1" env DEBIAN_FRONTEND=noninteractive apt-get "${@:2}" -y -qq --no-install-recommends; }

if [ ! -f "$base/prepared" ]; then
    echo "Making the base system in $base (once; log in $cache/prepare.log)"
    exec 4>&1 >"$cache/prepare.log" 2>&1
    rm -rf "$base"
    debootstrap --variant=minbase bookworm "$base" http://deb.debian.org/debian
    cp /etc/resolv.conf "$base/etc/resolv.conf"
    inroot "$base" apt-get update -qq
    apt_in "$base" install make git
    [ "$kind" = compiler ] && apt_in "$base" install g++ cmake
    # shellcheck disable=SC2086
    apt_in "$base" install -d $play_set
    touch "$base/prepared"
    exec >&4 2>&1 4>&-
fi

cleanup() {
    for m in tmp/.X11-unix dev proc; do mountpoint -q "$run/$m" && umount "$run/$m"; done
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
    return 0
}
trap cleanup EXIT

for i in $(seq "$runs"); do
    rm -rf "$run"
    cp -a "$base" "$run"
    mount -t proc proc "$run/proc"
    mount --bind /dev "$run/dev"
    mkdir -p "$run/tmp/.X11-unix"
    mount --bind /tmp/.X11-unix "$run/tmp/.X11-unix"
    git clone -q "$repo" "$run/root/zarpel"
    rm -f "$cache/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$cache/display" >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 50); do [ -s "$cache/display" ] && break; sleep 0.1; done
    d=":$(head -n1 "$cache/display")"
    log=$cache/make-play-$i.log
    load_before=$(cut -d' ' -f1-3 /proc/loadavg)
    start=$(date +%s.%N)
    (inroot "$run" env DISPLAY="$d" SDL_AUDIODRIVER=dummy TERM=dumb bash -c 'cd /root/zarpel && make play' 2>&1 |
        while IFS= read -r l; do printf '%s %s\n' "$(date +%s.%N)" "$l"; done >"$log") &
    mk=$!
    w=
    while :; do
        w=$(DISPLAY=$d xdotool search --name '^Zarpel$' 2>/dev/null | head -n1) || true
        [ -n "$w" ] && break
        kill -0 $mk 2>/dev/null || { echo "run $i: make play ended without a window (see $log)"; exit 1; }
        sleep 0.1
    done
    end=$(date +%s.%N)
    first_build=$(grep -m1 -E '\[[0-9]+/[0-9]+\]' "$log" | cut -d' ' -f1)
    printf 'run %d (%s): title after %.1f s; packages and configure %.1f s, build and start %.1f s; load %s before, %s after\n' \
        "$i" "$kind" "$(echo "$end - $start" | bc)" "$(echo "$first_build - $start" | bc)" \
        "$(echo "$end - $first_build" | bc)" "$load_before" "$(cut -d' ' -f1-3 /proc/loadavg)"
    sleep 1
    DISPLAY=$d xdotool key --window "$w" q
    wait $mk || true
    kill "$xvfb"
    xvfb=
    cleanup
done
