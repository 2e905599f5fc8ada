#!/usr/bin/env bash
# Runs the built lupe for a long time following a moving pointer over an animated screen, on a
# private Xvfb + openbox, and prints what the process holds at the start, every few minutes and
# at the end: resident memory, open descriptors, SysV shared memory segments, and the X
# resources the server keeps for it (xrestop). A program that leaks per tick shows it as a
# growing column.
#
#   bench/soak.sh [SECONDS]       default 900 (15 minutes, about 6000 ticks of 150 ms)
#
# Environment: LUPE_BENCH_BUILD (build directory, default build-bench/, Release),
# LUPE_XDISPLAY_FROM (first display number tried, default 60), LUPE_SOAK_EVERY (seconds between
# the samples in between, default 300).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${LUPE_BENCH_BUILD:-$root/build-bench}
duration=${1:-900}
every=${LUPE_SOAK_EVERY:-300}

for tool in Xvfb openbox xdotool xrestop ico xclock; do
    if ! command -v "$tool" >/dev/null; then
        echo "bench/soak.sh: $tool is missing (tools/deps.sh installs it)" >&2
        exit 1
    fi
done
if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLUPE_TESTS=OFF -DLUPE_BENCH=ON \
        >/dev/null
fi
cmake --build "$build" --target lupe -j 2 >/dev/null

# shellcheck source=../tools/xserver.sh
. "$root/tools/xserver.sh"
logs=$(mktemp -d)
export XDG_RUNTIME_DIR=$logs/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
pids=()
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    lupe_xservers_stop
    rm -rf "$logs"
}
trap cleanup EXIT
lupe_xserver_start DISPLAY 24 1280x1024
unset QT_QPA_PLATFORM

# The animated screen: ico on the root window and a clock with a second hand.
ico -r >/dev/null 2>&1 &
pids+=($!)
xclock -update 1 -geometry 200x200+1000+700 >/dev/null 2>&1 &
pids+=($!)

"$build/app/lupe" >"$logs/lupe.log" 2>&1 &
lupe=$!
pids+=("$lupe")
for _ in $(seq 1 200); do
    xdotool search --onlyvisible --pid "$lupe" >/dev/null 2>&1 && break
    kill -0 "$lupe" 2>/dev/null || {
        echo "bench/soak.sh: lupe ended at start:" >&2
        cat "$logs/lupe.log" >&2
        exit 1
    }
    sleep 0.05
done

# The pointer walks a Lissajous figure over the whole screen, ten steps a second, moved as a
# mouse moves it (XTEST); it stops for three seconds after every three, so the view goes to rest
# and wakes again all along.
python3 - "$root/tests/e2e" <<'PY' &
import math, os, sys, time
sys.path.insert(0, sys.argv[1])
import lupe_e2e as e2e
with e2e.XConnection(os.environ["DISPLAY"]) as x:
    t = 0
    while True:
        if (t // 30) % 2 == 0:
            x.move_pointer_as_mouse(int(640 + 600 * math.sin(t * 0.09)),
                                    int(512 + 490 * math.sin(t * 0.13 + 0.5)))
        t += 1
        time.sleep(0.1)
PY
pids+=($!)

# One line of figures: seconds, RSS, descriptors, SysV segments attached (in the process's map)
# and created by it (cpid in /proc/sysvipc/shm), and the X resources the server holds for it.
sample() {
    local at=$1 rss fds attached created xres
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$lupe/status")
    fds=$(find "/proc/$lupe/fd" -mindepth 1 -maxdepth 1 | wc -l)
    attached=$(grep -c 'SYSV' "/proc/$lupe/maps" || true)
    created=$(awk -v p="$lupe" 'NR > 1 && $5 == p { n++ } END { print n + 0 }' /proc/sysvipc/shm)
    xres=$(xrestop -b -m 1 2>/dev/null | awk -v p="$lupe" '
        /PID:/ { mine = 0; if (match($0, /PID: *[0-9]+/)) {
                     id = substr($0, RSTART + 4, RLENGTH - 4); gsub(/ /, "", id); mine = (id == p) } }
        mine && /:/ && !/PID/ { sub(/^[ \t]+/, ""); split($0, kv, /[ \t]*:[ \t]*/);
                                if (kv[1] != "res_base" && kv[1] != "res_mask") printf "%s=%s ", kv[1], kv[2] }')
    printf '%6ss  RSS %6s kB  fds %3s  SysV attached %s created %s  X: %s\n' \
        "$at" "$rss" "$fds" "$attached" "$created" "${xres:-(not found)}"
}

echo "Soak: lupe (pid $lupe) for $duration s on Xvfb $DISPLAY 1280x1024x24 + openbox,"
echo "pointer moving over ico on the root window and xclock; build $build"
sleep 5
start=$SECONDS
sample 0
next=$every
while ((SECONDS - start < duration)); do
    kill -0 "$lupe" 2>/dev/null || {
        echo "bench/soak.sh: lupe ended:" >&2
        cat "$logs/lupe.log" >&2
        exit 1
    }
    sleep 1
    if ((SECONDS - start >= next && SECONDS - start < duration)); then
        sample $((SECONDS - start))
        next=$((next + every))
    fi
done
sample $((SECONDS - start))
echo "About $(((SECONDS - start) * 1000 / 150)) ticks of 150 ms."
