#!/usr/bin/env bash
# Private X servers for running and testing Lupe: one Xvfb with openbox on it per call.
#
# Sourced:   . tools/xserver.sh
#            lupe_xserver_start VAR [DEPTH] [SIZE] [WM]
#                            # starts Xvfb + openbox (WM "none": Xvfb alone), sets VAR=":N"
#            lupe_xservers_stop                      # stops everything started (put it in a trap)
# Executed:  tools/xserver.sh COMMAND [ARGS...]
#            runs COMMAND with DISPLAY on a 24-bit 1280x1024 screen, LUPE_DISPLAY16 on a
#            16-bit one and LUPE_DISPLAY_BARE on a 24-bit one without a window manager, then
#            stops them all and returns COMMAND's status.
#
# Display numbers are taken from LUPE_XDISPLAY_FROM (default 60) upwards, skipping those in use.

_lupe_x_pids=()

_lupe_x_wait() { # _lupe_x_wait SECONDS PID COMMAND... : until COMMAND succeeds or PID dies
    local deadline=$((SECONDS + $1)) pid=$2
    shift 2
    until "$@" >/dev/null 2>&1; do
        kill -0 "$pid" 2>/dev/null || return 1
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}

_lupe_x_wm_ready() { # openbox has announced itself on the root window
    xprop -display "$1" -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

lupe_xserver_start() {
    local var=$1 depth=${2:-24} size=${3:-1280x1024} wm=${4:-openbox}
    local n=${LUPE_XDISPLAY_FROM:-60} last=$((${LUPE_XDISPLAY_FROM:-60} + 40))
    for (( ; n < last; n++)); do
        [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
        Xvfb ":$n" -screen 0 "${size}x${depth}" -noreset -nolisten tcp >/dev/null 2>&1 &
        local xpid=$!
        _lupe_x_pids+=("$xpid")
        if _lupe_x_wait 20 "$xpid" xdpyinfo -display ":$n"; then
            if [[ $wm == none ]]; then
                printf -v "$var" ':%s' "$n"
                export "${var?}"
                return 0
            fi
            DISPLAY=":$n" openbox --sm-disable >/dev/null 2>&1 &
            local wmpid=$!
            _lupe_x_pids+=("$wmpid")
            if _lupe_x_wait 20 "$wmpid" _lupe_x_wm_ready ":$n"; then
                printf -v "$var" ':%s' "$n"
                export "${var?}"
                return 0
            fi
            echo "xserver: openbox did not start on :$n" >&2
            return 1
        fi
        # Another server took the number first: try the next one.
        kill "$xpid" 2>/dev/null || true
        wait "$xpid" 2>/dev/null || true
    done
    echo "xserver: no free display number from ${LUPE_XDISPLAY_FROM:-60}" >&2
    return 1
}

lupe_xservers_stop() {
    local i pid
    # The window managers first, then their servers: in the reverse order of starting.
    for ((i = ${#_lupe_x_pids[@]} - 1; i >= 0; i--)); do
        pid=${_lupe_x_pids[i]}
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    _lupe_x_pids=()
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
    set -euo pipefail
    if [[ $# -eq 0 ]]; then
        echo "usage: $0 COMMAND [ARGS...]" >&2
        exit 2
    fi
    trap lupe_xservers_stop EXIT
    lupe_xserver_start DISPLAY 24
    lupe_xserver_start LUPE_DISPLAY16 16
    lupe_xserver_start LUPE_DISPLAY_BARE 24 1280x1024 none
    status=0
    "$@" || status=$?
    exit "$status"
fi
