#!/usr/bin/env bash
# Builds the program and the benchmarks (Release, in build-bench/), starts a private Xvfb and
# openbox, prints the figures of every benchmark, and stops what it started.
#
#   bench/run.sh [--quick]     --quick: fewer ticks, fewer starts, 10 s of following
#
# Environment: LUPE_BENCH_BUILD (build directory), LUPE_BENCH_SCREEN (default 1920x1080x24),
# LUPE_XDISPLAY_FROM (the first display number to try, as for tools/xserver.sh).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${LUPE_BENCH_BUILD:-$root/build-bench}
screen=${LUPE_BENCH_SCREEN:-1920x1080x24}

ticks=500
paced=100
runs=10
seconds=30
still=10
if [[ ${1:-} == --quick ]]; then
    ticks=100
    paced=20
    runs=3
    seconds=10
    still=3
fi

for tool in Xvfb openbox xdpyinfo xprop cmake; do
    if ! command -v "$tool" >/dev/null; then
        echo "bench/run.sh: $tool is missing (apt-get install xvfb openbox x11-utils cmake)" >&2
        exit 1
    fi
done

generator=()
if command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi
if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DLUPE_TESTS=OFF -DLUPE_BENCH=ON >/dev/null
fi
cmake --build "$build" --target lupe lupe_tickbench lupe_procbench lupe_greybench lupe_smoothbench \
    -j "$(nproc)" >/dev/null

logs=$(mktemp -d)
# Qt wants a private runtime directory; without one it warns on every start.
export XDG_RUNTIME_DIR=$logs/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
# shellcheck source=../tools/xserver.sh
. "$root/tools/xserver.sh"
cleanup() {
    lupe_xservers_stop
    rm -rf "$logs"
}
trap cleanup EXIT
# A display of our own, from LUPE_XDISPLAY_FROM upwards.
lupe_xserver_start DISPLAY "${screen##*x}" "${screen%x*}"

echo "Lupe benchmarks on $(uname -m), $(nproc) CPUs, Xvfb $DISPLAY $screen + openbox"
echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
# Other work on the machine inflates every figure: say how busy it was.
echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "== Per tick =="
"$build/bench/lupe_tickbench" --ticks "$ticks" --warmup 50 --paced "$paced"
echo
echo "== Per tick, \"Graustufen\" checked =="
"$build/bench/lupe_tickbench" --backend x11 --ticks "$ticks" --warmup 50 --paced "$paced" --greys
echo
echo "== Per tick, \"Kanten glätten\" on =="
"$build/bench/lupe_tickbench" --backend x11 --ticks "$ticks" --warmup 50 --smooth
echo
echo "== Whole process while following the pointer =="
"$build/bench/lupe_procbench" follow "$build/app/lupe" --seconds "$seconds" --still "$still"
echo
echo "== Whole process while following the pointer, \"Graustufen\" checked =="
"$build/bench/lupe_procbench" follow "$build/app/lupe" --seconds "$seconds" --still 0 --greys
echo
echo "== Grey conversion =="
"$build/bench/lupe_greybench"
echo
echo "== Enlargement to the view, plain and with \"Kanten glätten\" =="
"$build/bench/lupe_smoothbench" cost --runs "$ticks"
echo
echo "== Start-up =="
"$build/bench/lupe_procbench" startup "$build/app/lupe" --runs "$runs"
echo
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
