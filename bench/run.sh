#!/usr/bin/env bash
# Builds the program and the benchmarks (Release, in build-bench/), starts a private Xvfb and
# openbox, prints the figures of every benchmark, and stops what it started.
#
#   bench/run.sh [--quick]     --quick: fewer ticks, fewer starts, 10 s of following
#
# Environment: LUPE_BENCH_BUILD (build directory), LUPE_BENCH_SCREEN (default 1920x1080x24).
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

# A display of our own among :30 to :39.
display=
for n in $(seq 30 39); do
    if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then
        display=:$n
        break
    fi
done
if [[ -z $display ]]; then
    echo "bench/run.sh: no free display among :30 to :39" >&2
    exit 1
fi

logs=$(mktemp -d)
# Qt wants a private runtime directory; without one it warns on every start.
export XDG_RUNTIME_DIR=$logs/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
xvfb_pid=
wm_pid=
cleanup() {
    if [[ -n $wm_pid ]]; then
        kill "$wm_pid" 2>/dev/null || true
        wait "$wm_pid" 2>/dev/null || true
    fi
    if [[ -n $xvfb_pid ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$logs"
}
trap cleanup EXIT

# Waits up to 10 s until the command succeeds.
wait_for() {
    local i
    for i in $(seq 1 200); do
        if "$@" >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.05
    done
    echo "bench/run.sh: timed out waiting for: $*" >&2
    return 1
}

Xvfb "$display" -screen 0 "$screen" -noreset -nolisten tcp >"$logs/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
wait_for xdpyinfo
openbox >"$logs/openbox.log" 2>&1 &
wm_pid=$!
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
wait_for wm_ready

echo "Lupe benchmarks on $(uname -m), $(nproc) CPUs, Xvfb $display $screen + openbox"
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
