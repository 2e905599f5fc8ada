#!/usr/bin/env bash
# Installs what building and running need where it is missing (tools/deps.sh run: not what the
# tests need), builds the program and starts it.
#
# With a display in DISPLAY that answers, lupe runs on it. Without one, a private Xvfb with
# openbox is started, a picture with small text and colours is put on the screen, lupe starts,
# the pointer is moved over the picture, and a screenshot of the whole screen is saved as a PNG
# whose path is printed; then everything is stopped again.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build=${LUPE_BUILD_DIR:-build}

bash tools/deps.sh run
# A new build folder leaves the tests and benchmarks out: what they need is not installed.
# One that tools/test.sh configured keeps them.
only_program=()
[[ -f $build/CMakeCache.txt ]] || only_program=(-DLUPE_TESTS=OFF -DLUPE_BENCH=OFF)
log=$(mktemp)
if ! cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${only_program[@]}" >"$log" 2>&1 ||
    ! cmake --build "$build" -j"$(nproc)" --target lupe >>"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
fi
rm -f "$log"
lupe="$root/$build/app/lupe"

if [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; then
    exec "$lupe"
fi

# shellcheck source=tools/xserver.sh
. tools/xserver.sh
work=$(mktemp -d)
lupe_pid=
cleanup() {
    if [[ -n "$lupe_pid" ]]; then
        kill "$lupe_pid" 2>/dev/null || true
        wait "$lupe_pid" 2>/dev/null || true
    fi
    lupe_xservers_stop
    rm -rf "$work"
}
trap cleanup EXIT
lupe_xserver_start DISPLAY 24

# A desktop picture: colour bars, a grid and lines of small text in several colours.
read -r width height < <(xdpyinfo | awk '/dimensions:/ { split($2, s, "x"); print s[1], s[2] }')
text="Lupe vergrößert den Bildschirm um den Mauszeiger: 100 %% bis 1000 %%, Invertieren, Graustufen."
draw=(-font Liberation-Sans -pointsize 11)
colours=(black "#b00000" "#006000" "#0000b0" "#805000" "#600080")
for ((i = 0; i * 16 + 118 < height; i++)); do
    draw+=(-fill "${colours[i % ${#colours[@]}]}" -annotate "+20+$((i * 16 + 118))" "$i: $text")
done
convert -size "${width}x${height}" gradient:"#fdf6e3-#d8e8ff" \
    -stroke "#c0c8d0" -draw "path '$(for ((x = 0; x < width; x += 32)); do
        printf 'M %d,0 L %d,%d ' "$x" "$x" "$height"
    done)'" \
    -stroke none \
    -fill red -draw "rectangle 0,0 $((width / 6)),100" \
    -fill orange -draw "rectangle $((width / 6)),0 $((width / 3)),100" \
    -fill yellow -draw "rectangle $((width / 3)),0 $((width / 2)),100" \
    -fill green -draw "rectangle $((width / 2)),0 $((2 * width / 3)),100" \
    -fill blue -draw "rectangle $((2 * width / 3)),0 $((5 * width / 6)),100" \
    -fill purple -draw "rectangle $((5 * width / 6)),0 $width,100" \
    "${draw[@]}" "$work/desktop.png"
# display sets the root window's background and exits with 1 even when that worked.
display -window root "$work/desktop.png" || true

"$lupe" >"$work/lupe.log" 2>&1 &
lupe_pid=$!
if ! timeout 15 xdotool search --sync --onlyvisible --pid "$lupe_pid" >/dev/null; then
    cat "$work/lupe.log" >&2
    echo "run: lupe's window did not appear" >&2
    exit 1
fi
# Over text and the colour bars, clear of lupe's own window in the middle.
xdotool mousemove 260 100
# A pointer moved by another program's warp sends no motion events; the resting view sees it
# within two seconds.
sleep 3
shot="$root/$build/lupe-screenshot.png"
import -window root "$shot"
echo "$shot"
exit 0
