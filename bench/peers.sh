#!/usr/bin/env bash
# Lupe beside its peers, in one run on a private Xvfb + openbox with the same animated screen
# (ico drawing on the root window) and the same pointer path: xzoom, KMag, a bare Qt Widgets
# window built here, and Lupe. Prints start-up, CPU while following and at rest, peak RSS, and
# the ratios Lupe/xzoom and Lupe/bare. Two floor rows show what any program pays that looks at
# the pointer every 150 ms as Lupe does (the bare window with that timer; "floor+copy" also
# copies and repaints a view each tick), without ever resting. "lupe, Flüssig folgen" is Lupe
# with that switched on (Ctrl+L) before it is measured.
#
#   bench/peers.sh [--quick]      5 rounds of 20 s moving and 10 s still, each round measuring
#                                 every program once in turn; --quick: 3 starts each, 3 rounds
#                                 of 8 s moving and 4 s still
#
# Installs xzoom and kmag from Debian where they are missing (needs root or sudo then).
# Environment: LUPE_BENCH_BUILD (build directory, default build-bench/, Release),
# LUPE_XDISPLAY_FROM (first display number tried, default 60), LUPE_PEERS_OTHERS (other builds
# of lupe as "NAME=PATH NAME=PATH ...", each measured in the same run as "lupe NAME" with and
# without fluid following, so that a change is seen against the same load).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${LUPE_BENCH_BUILD:-$root/build-bench}

runs=7
rounds=5
seconds=20
still=10
if [[ ${1:-} == --quick ]]; then
    runs=3
    rounds=3
    seconds=8
    still=4
fi

missing=()
command -v xzoom >/dev/null || missing+=(xzoom)
command -v kmag >/dev/null || missing+=(kmag)
command -v ico >/dev/null || missing+=(x11-apps)
if [[ ${#missing[@]} -gt 0 ]]; then
    sudo=()
    [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    echo "peers: installing ${missing[*]}" >&2
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends \
        "${missing[@]}" >/dev/null
fi

if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLUPE_TESTS=OFF -DLUPE_BENCH=ON \
        >/dev/null
fi
cmake --build "$build" --target lupe lupe_barewindow lupe_tickfloor lupe_peerbench -j 2 >/dev/null

# shellcheck source=../tools/xserver.sh
. "$root/tools/xserver.sh"
logs=$(mktemp -d)
export XDG_RUNTIME_DIR=$logs/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
animation=
cleanup() {
    if [[ -n $animation ]]; then
        kill -CONT "$animation" 2>/dev/null || true
        kill "$animation" 2>/dev/null || true
        wait "$animation" 2>/dev/null || true
    fi
    lupe_xservers_stop
    rm -rf "$logs"
}
trap cleanup EXIT
lupe_xserver_start DISPLAY 24 1280x1024
unset QT_QPA_PLATFORM

ico -r >/dev/null 2>&1 &
animation=$!

others=()
for other in ${LUPE_PEERS_OTHERS:-}; do
    name=${other%%=*}
    path=${other#*=}
    others+=(--keys "lupe $name, Flüssig folgen=ctrl+l" "lupe $name=$path"
        "lupe $name, Flüssig folgen=$path")
done

# xzoom cannot follow the pointer: it shows a fixed 200 x 80 area at 200 %, as large as Lupe's
# view, in the middle of the screen the pointer sweeps.
echo "Peers on $(uname -m), $(nproc) CPUs, Xvfb $DISPLAY 1280x1024x24 + openbox"
echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "xzoom $(dpkg-query -W -f='${Version}' xzoom 2>/dev/null || echo '?'), kmag $(dpkg-query -W -f='${Version}' kmag 2>/dev/null || echo '?'), Qt $(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null || echo '?')"
echo
"$build/bench/lupe_peerbench" --runs "$runs" --rounds "$rounds" --seconds "$seconds" \
    --still "$still" \
    --animation "$animation" \
    "xzoom=xzoom -mag 2 -source 200x80+540+472" \
    "kmag=kmag" \
    "bare=$build/bench/lupe_barewindow" \
    "floor=$build/bench/lupe_tickfloor" \
    "floor+copy=$build/bench/lupe_tickfloor --copy" \
    --keys "lupe, Flüssig folgen=ctrl+l" \
    "lupe=$build/app/lupe" \
    "lupe, Flüssig folgen=$build/app/lupe" \
    "${others[@]}"
echo
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
