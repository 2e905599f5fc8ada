#!/usr/bin/env bash
# Installs what is missing (tools/deps.sh test: the test world too), builds Lupe with its tests
# and benchmarks with warnings as errors, and runs every test (unit, GUI, end-to-end) with ctest.
# The end-to-end tests get a private Xvfb + openbox (24-bit), a second one at 16 bits and a third
# without a window manager, started once for the whole run and stopped at the end.
#
# usage: tools/test.sh [BUILD_DIR [CMAKE_ARGS...]]
#   e.g. tools/test.sh build-asan -DLUPE_SANITIZE=ON
# Exits with ctest's status.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build=${1:-build}
[[ $# -gt 0 ]] && shift

bash tools/deps.sh test

jobs=$(nproc)
log=$(mktemp)
if ! cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUPE_WERROR=ON -DLUPE_TESTS=ON \
    -DLUPE_BENCH=ON "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
fi
rm -f "$log"
cmake --build "$build" -j"$jobs"

# shellcheck source=tools/xserver.sh
. tools/xserver.sh
trap lupe_xservers_stop EXIT
lupe_xserver_start DISPLAY 24
lupe_xserver_start LUPE_DISPLAY16 16
lupe_xserver_start LUPE_DISPLAY_BARE 24 1280x1024 none
echo "test: X servers $DISPLAY (24-bit), $LUPE_DISPLAY16 (16-bit)," \
    "$LUPE_DISPLAY_BARE (24-bit, no window manager)"

status=0
(cd "$build" && ctest --output-on-failure -j"$jobs") || status=$?
exit "$status"
