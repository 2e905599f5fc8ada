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
#   LUPE_GNOME_XSETTINGS  1: GNOME's settings daemon for X11 programs (gsd-xsettings) runs in
#                         the session, as in a desktop session: it tells X11 programs the
#                         desktop's scale (XSETTINGS, and Xft.dpi in RESOURCE_MANAGER)
# A start that does not answer within its time is ended and tried again (about one start in five
# hangs in a child of gnome-shell). Exits 77 when GNOME Shell or its parts are not installed.
set -euo pipefail

cmd=${1:?usage: gnome-session.sh start|stop|xsettings DIR}
dir=${2:?usage: gnome-session.sh start|stop|xsettings DIR}
attempts=${LUPE_GNOME_ATTEMPTS:-3}

# The processes of the session: its process group, and the groups that some of its daemons
# (ibus) make for themselves within its session.
session_pids() {
    ps -eo pid=,sid= | awk -v s="$1" '$2 == s { print $1 }'
}

stop_session() {
    if [[ -f $dir/xsettings.pid ]]; then
        kill -TERM "$(cat "$dir/xsettings.pid")" 2>/dev/null || true
        rm -f "$dir/xsettings.pid"
    fi
    if [[ -f $dir/pgid ]]; then
        local sid pids
        sid=$(cat "$dir/pgid")
        pids=$(session_pids "$sid")
        [[ -n $pids ]] && kill -TERM $pids 2>/dev/null
        for _ in $(seq 50); do
            [[ -z $(session_pids "$sid") ]] && break
            sleep 0.1
        done
        pids=$(session_pids "$sid")
        [[ -n $pids ]] && kill -KILL $pids 2>/dev/null
        rm -f "$dir/pgid"
    fi
    return 0
}

if [[ $cmd == stop ]]; then
    stop_session
    exit 0
fi
[[ $cmd == start || $cmd == xsettings ]] || {
    echo "gnome-session: unknown command $cmd" >&2
    exit 2
}

for tool in gnome-shell pipewire wireplumber dbus-run-session dbus-daemon gdbus xdpyinfo; do
    command -v "$tool" >/dev/null || {
        echo "gnome-session: $tool is not installed" >&2
        exit 77
    }
done
[[ -x /usr/libexec/xdg-desktop-portal && -x /usr/libexec/xdg-desktop-portal-gnome ]] || {
    echo "gnome-session: xdg-desktop-portal(-gnome) is not installed" >&2
    exit 77
}
[[ $cmd == xsettings ]] && LUPE_GNOME_XSETTINGS=1
if [[ ${LUPE_GNOME_XSETTINGS:-0} == 1 ]]; then
    [[ -x /usr/libexec/gsd-xsettings ]] && command -v xprop >/dev/null || {
        echo "gnome-session: gsd-xsettings (gnome-settings-daemon) is not installed" >&2
        exit 77
    }
fi

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

# The inside of the session: runs under dbus-run-session, so its bus goes with it.
inner() {
    dbus-daemon --session --nofork --address="unix:path=$XDG_RUNTIME_DIR/sysbus" \
        >"$dir/sysbus.log" 2>&1 &
    for _ in $(seq 100); do
        [[ -S $XDG_RUNTIME_DIR/sysbus ]] && break
        sleep 0.05
    done
    pipewire >"$dir/pipewire.log" 2>&1 &
    for _ in $(seq 100); do
        [[ -S $XDG_RUNTIME_DIR/pipewire-0 ]] && break
        sleep 0.05
    done
    wireplumber >"$dir/wireplumber.log" 2>&1 &
    printf 'DBUS_SESSION_BUS_ADDRESS=%q\n' "$DBUS_SESSION_BUS_ADDRESS" >"$dir/bus"
    local monitors=() m
    for m in ${LUPE_GNOME_MONITORS:-1280x1024}; do
        monitors+=(--virtual-monitor "$m")
    done
    exec gnome-shell --headless --wayland "${monitors[@]}" >"$dir/shell.log" 2>&1
}

# GSettings for every program of the session: in memory (defaults alone) unless settings are
# asked for, then a key file of the session's own that they all read.
settings_backend() {
    if [[ -z ${LUPE_GNOME_FEATURES:-} ]]; then
        echo memory
        return
    fi
    local features="" f
    for f in ${LUPE_GNOME_FEATURES//,/ }; do
        features+="${features:+, }'$f'"
    done
    mkdir -p "$dir/home/.config/glib-2.0/settings"
    printf '[org/gnome/mutter]\nexperimental-features=[%s]\n' "$features" \
        >"$dir/home/.config/glib-2.0/settings/keyfile"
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
        export -f inner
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

for ((i = 1; i <= attempts; i++)); do
    if start_once; then
        exit 0
    fi
    echo "gnome-session: start $i did not answer; trying again" >&2
    stop_session
done
echo "gnome-session: GNOME Shell did not start ($attempts tries); see $dir/shell.log" >&2
exit 1
