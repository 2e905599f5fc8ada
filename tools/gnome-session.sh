#!/usr/bin/env bash
# A private headless GNOME Shell (Wayland, with XWayland) for running and testing Lupe on a
# Wayland desktop: its own runtime directory, session bus, stand-in system bus, PipeWire and
# WirePlumber, a 1280x1024 virtual monitor. Everything runs in one process group.
#
# usage: tools/gnome-session.sh start DIR   # starts the session, writes DIR/env (shell
#                                           # assignments: DISPLAY, XAUTHORITY, WAYLAND_DISPLAY,
#                                           # XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS, ...)
#        tools/gnome-session.sh stop DIR    # ends it
#        tools/gnome-session.sh xsettings DIR  # starts gsd-xsettings (below) in a running session
#
# The desktop, from the environment of `start`:
#   LUPE_GNOME_MONITORS   the virtual monitors, WxH each, separated by spaces (default 1280x1024);
#                         their layout and scale are set afterwards through Mutter's DisplayConfig
#   LUPE_GNOME_FEATURES   Mutter's experimental features, separated by commas (for fractional
#                         scales: scale-monitor-framebuffer); read by gnome-shell as it starts
#   LUPE_GNOME_SETTINGS   1: GSettings in a key file of the session's own (HOME/.config/glib-2.0/
#                         settings/keyfile), which `GSETTINGS_BACKEND=keyfile gsettings set` in
#                         the session's environment changes while it runs (default: in memory,
#                         the schemas' defaults alone)
#   LUPE_GNOME_XSETTINGS  1: GNOME's settings daemon for X11 programs (gsd-xsettings) runs in
#                         the session, as in a desktop session: it tells X11 programs the
#                         desktop's scale (XSETTINGS, and Xft.dpi in RESOURCE_MANAGER)
# A start that does not answer within its time is ended and tried again (about one start in five
# hangs in a child of gnome-shell). Exits 77 when GNOME Shell or its parts are not installed.
set -euo pipefail

cmd=${1:?usage: gnome-session.sh start|stop|xsettings DIR}
dir=${2:?usage: gnome-session.sh start|stop|xsettings DIR}
attempts=${LUPE_GNOME_ATTEMPTS:-3}

here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=tools/session-common.sh
. "$here/session-common.sh"

# GNOME's settings daemon goes first; it runs apart from the session's process group.
stop_xsettings() {
    if [[ -f $dir/xsettings.pid ]]; then
        kill -TERM "$(cat "$dir/xsettings.pid")" 2>/dev/null || true
        rm -f "$dir/xsettings.pid"
    fi
}

if [[ $cmd == stop ]]; then
    stop_xsettings
    stop_session "$dir"
    exit 0
fi
[[ $cmd == xsettings ]] || session_command gnome-session "$cmd" "$dir"
require_installed gnome-session gnome-shell pipewire wireplumber dbus-run-session dbus-daemon \
    gdbus xdpyinfo /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-gnome
[[ $cmd == xsettings ]] && LUPE_GNOME_XSETTINGS=1
if [[ ${LUPE_GNOME_XSETTINGS:-0} == 1 ]]; then
    require_installed gnome-session /usr/libexec/gsd-xsettings xprop
fi

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

# The inside of the session: runs under dbus-run-session, so its bus goes with it.
inner() {
    start_buses_and_pipewire "$dir"
    local monitors=() m
    for m in ${LUPE_GNOME_MONITORS:-1280x1024}; do
        monitors+=(--virtual-monitor "$m")
    done
    exec gnome-shell --headless --wayland "${monitors[@]}" >"$dir/shell.log" 2>&1
}

# GSettings for every program of the session: in memory (defaults alone) unless settings are
# asked for, then a key file of the session's own that they all read (and watch).
settings_backend() {
    if [[ -z ${LUPE_GNOME_FEATURES:-} && ${LUPE_GNOME_SETTINGS:-0} != 1 ]]; then
        echo memory
        return
    fi
    mkdir -p "$dir/home/.config/glib-2.0/settings"
    : >"$dir/home/.config/glib-2.0/settings/keyfile"
    if [[ -n ${LUPE_GNOME_FEATURES:-} ]]; then
        local features="" f
        for f in ${LUPE_GNOME_FEATURES//,/ }; do
            features+="${features:+, }'$f'"
        done
        printf '[org/gnome/mutter]\nexperimental-features=[%s]\n' "$features" \
            >"$dir/home/.config/glib-2.0/settings/keyfile"
    fi
    echo keyfile
}

# GNOME's settings daemon for X11 programs on the session's XWayland (ended by `stop` through
# DIR/xsettings.pid), with the session's environment ($1) and settings backend ($2); returns
# once it has told the X server its settings.
start_xsettings() {
    [[ ${LUPE_GNOME_XSETTINGS:-0} == 1 ]] || return 0
    # shellcheck disable=SC1091
    (
        . "$1"
        export GSETTINGS_BACKEND=$2
        # What it sets shows once it is there.
        timeout 2 xprop -root -remove RESOURCE_MANAGER
        /usr/libexec/gsd-xsettings >"$dir/xsettings.log" 2>&1 &
        echo $! >"$dir/xsettings.pid"
        for _ in $(seq 100); do
            timeout 2 xprop -root RESOURCE_MANAGER 2>/dev/null | grep -q 'Xft.dpi' && exit 0
            sleep 0.1
        done
        exit 1
    )
}

start_once() {
    local run=$dir/run
    rm -rf "$run" "$dir/home"
    mkdir -m 0700 -p "$run" "$dir/home"
    rm -f "$dir/bus" "$dir/env" "$dir"/*.log
    local backend
    backend=$(settings_backend)
    (
        export XDG_RUNTIME_DIR=$run HOME=$dir/home
        export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$run/sysbus
        export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland XDG_SESSION_DESKTOP=gnome
        export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=$backend
        unset DISPLAY WAYLAND_DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS
        export -f inner start_buses_and_pipewire
        export dir
        exec setsid dbus-run-session -- bash -c inner
    ) </dev/null >/dev/null 2>&1 &
    local pid=$!
    echo "$pid" >"$dir/pgid" # setsid made it the leader of its own session and group
    # XWayland answers its first client only after it has set itself up: on a busy machine
    # that alone takes many seconds.
    local deadline=$((SECONDS + ${LUPE_GNOME_TIMEOUT:-30})) display=""
    while ((SECONDS < deadline)); do
        kill -0 "$pid" 2>/dev/null || return 1
        if [[ -z $display ]]; then
            display=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' \
                "$dir/shell.log" 2>/dev/null | head -1)
        fi
        local auth
        auth=$(ls "$run"/.mutter-Xwaylandauth.* 2>/dev/null | head -1 || true)
        if [[ -n $display && -n $auth && -S $run/wayland-0 && -f $dir/bus ]] &&
            DISPLAY=$display XAUTHORITY=$auth timeout 2 xdpyinfo >/dev/null 2>&1; then
            # shellcheck disable=SC1091
            . "$dir/bus"
            {
                printf 'export XDG_RUNTIME_DIR=%q HOME=%q\n' "$run" "$dir/home"
                printf 'export DBUS_SESSION_BUS_ADDRESS=%q\n' "$DBUS_SESSION_BUS_ADDRESS"
                printf 'export DBUS_SYSTEM_BUS_ADDRESS=%q\n' "unix:path=$run/sysbus"
                printf 'export DISPLAY=%q XAUTHORITY=%q WAYLAND_DISPLAY=wayland-0\n' \
                    "$display" "$auth"
                printf 'export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland\n'
            } >"$dir/env.tmp"
            # The portals are started by the bus and need the desktop's environment.
            # shellcheck disable=SC1091
            (. "$dir/env.tmp" && timeout 5 gdbus call --session -d org.freedesktop.DBus \
                -o /org/freedesktop/DBus -m org.freedesktop.DBus.UpdateActivationEnvironment \
                "{'XDG_CURRENT_DESKTOP': 'GNOME', 'WAYLAND_DISPLAY': 'wayland-0',
                  'DISPLAY': '$display', 'XAUTHORITY': '$auth', 'XDG_SESSION_TYPE': 'wayland',
                  'XDG_RUNTIME_DIR': '$run'}" >/dev/null) || return 1
            # GNOME Shell opens its overview once it has started; the desktop proper is what a
            # user works on.
            # shellcheck disable=SC1091
            (
                . "$dir/env.tmp"
                for _ in $(seq 50); do
                    if timeout 2 gdbus call --session -d org.gnome.Shell -o /org/gnome/Shell \
                        -m org.freedesktop.DBus.Properties.Get org.gnome.Shell OverviewActive \
                        2>/dev/null | grep -q true; then
                        timeout 2 gdbus call --session -d org.gnome.Shell -o /org/gnome/Shell \
                            -m org.freedesktop.DBus.Properties.Set org.gnome.Shell \
                            OverviewActive '<false>' >/dev/null
                        break
                    fi
                    sleep 0.1
                done
            ) || return 1
            start_xsettings "$dir/env.tmp" "$backend" || return 1
            mv "$dir/env.tmp" "$dir/env"
            return 0
        fi
        sleep 0.2
    done
    return 1
}

if [[ $cmd == xsettings ]]; then
    [[ -f $dir/env ]] || {
        echo "gnome-session: no session runs in $dir" >&2
        exit 1
    }
    [[ -f $dir/home/.config/glib-2.0/settings/keyfile ]] && backend=keyfile || backend=memory
    start_xsettings "$dir/env" "$backend"
    exit
fi

start_with_retries gnome-session "$attempts" "$dir" "GNOME Shell" "$dir/shell.log"
