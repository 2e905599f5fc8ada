#!/usr/bin/env bash
# A private headless KDE Plasma desktop (KWin on Wayland, with XWayland) for running and testing
# Lupe on it: its own runtime directory, session bus, stand-in system bus, PipeWire and
# WirePlumber, KWin on a 1280x1024 virtual output (software OpenGL), and the desktop portal with
# KDE's backend. Everything runs in one process group.
#
# usage: tools/kde-session.sh start DIR   # starts the session, writes DIR/env (shell
#                                         # assignments: DISPLAY, WAYLAND_DISPLAY,
#                                         # XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS, ...)
#        tools/kde-session.sh stop DIR    # ends it
# Exits 77 when KWin or its parts are not installed.
#
# KWin 5.27 (Debian 12) casts no picture of a virtual output: with the pointer as metadata it
# sends pointer-only buffers, and with the pointer in the picture it crashes at the first frame
# (docs/kde-plasma.md).
#
# kwin_wayland carries a file capability (cap_sys_resource) that a container may refuse to exec
# ("Operation not permitted"); a copy of the binary carries none and runs the same.
set -euo pipefail

cmd=${1:?usage: kde-session.sh start|stop DIR}
dir=${2:?usage: kde-session.sh start|stop DIR}
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=tools/session-common.sh
. "$here/session-common.sh"

# KWin starts its programs in sessions of their own: the portal backend goes by its own id.
if [[ $cmd == stop && -f $dir/portal.pid ]]; then
    pid=$(cat "$dir/portal.pid")
    if [[ $(cat "/proc/$pid/cmdline" 2>/dev/null | tr '\0' ' ') == *xdg-desktop-portal-kde* ]]; then
        kill -TERM "$pid" 2>/dev/null || true
    fi
    rm -f "$dir/portal.pid"
fi
session_command kde-session "$cmd" "$dir"
# KDE's portal backend and Plasma's QML modules, unpacked by deps.sh.
kde_dir=/var/lib/lupe-kde
portal_kde=$kde_dir/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde
require_installed kde-session kwin_wayland pipewire wireplumber dbus-run-session dbus-daemon \
    gdbus xdpyinfo /usr/libexec/xdg-desktop-portal "$portal_kde"

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

# The inside of the session: runs under dbus-run-session, so its bus goes with it.
inner() {
    start_buses_and_pipewire "$dir"
    # KWin starts this once XWayland answers, in its own environment: it starts KDE's portal
    # backend (logging to DIR, its dialogs on the accessibility bus for the tests to answer) and
    # hands over the X display KWin chose.
    cat >"$dir/announce" <<EOS
#!/bin/sh
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_LOGGING_RULES="xdp-kde*=true" \\
    QML2_IMPORT_PATH="$kde_dir/usr/lib/x86_64-linux-gnu/qt5/qml" \\
    QT_PLUGIN_PATH="$kde_dir/usr/lib/x86_64-linux-gnu/qt5/plugins" \\
    XDG_DATA_DIRS="$kde_dir/usr/share:/usr/local/share:/usr/share" \\
    $portal_kde >"$dir/portal-kde.log" 2>&1 &
echo \$! >"$dir/portal.pid"
printf 'DISPLAY=%s\\n' "\$DISPLAY" >"$dir/display.tmp"
mv "$dir/display.tmp" "$dir/display"
EOS
    chmod +x "$dir/announce"
    # KWin lets only the programs that a desktop file names use its privileged protocols (the
    # screen cast, fake input); headless, the portal and the test's helpers are trusted alike.
    # Its log (DIR/kwin.log) tells the screen cast's stream states.
    KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 QT_LOGGING_RULES="kwin_screencast*=true" \
        exec "$dir/kwin_wayland" --virtual --xwayland \
        --width 1280 --height 1024 --no-lockscreen --no-global-shortcuts --no-kactivities \
        "$dir/announce" >"$dir/kwin.log" 2>&1
}

start_once() {
    local run=$dir/run
    rm -rf "$run" "$dir/home"
    mkdir -m 0700 -p "$run" "$dir/home"
    rm -f "$dir/bus" "$dir/env" "$dir/display" "$dir"/*.log
    # The portal knows of KDE's backend alone (it is not installed where other sessions look).
    rm -rf "$dir/portals"
    mkdir -p "$dir/portals"
    cp "$kde_dir/usr/share/xdg-desktop-portal/portals/kde.portal" "$dir/portals/"
    cp "$(command -v kwin_wayland)" "$dir/kwin_wayland"
    (
        export XDG_RUNTIME_DIR=$run HOME=$dir/home
        export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$run/sysbus
        export XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland XDG_SESSION_DESKTOP=KDE
        export KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
        export NO_AT_BRIDGE=1
        unset DISPLAY WAYLAND_DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM
        export -f inner start_buses_and_pipewire
        export dir portal_kde kde_dir
        exec setsid dbus-run-session -- bash -c inner
    ) </dev/null >/dev/null 2>&1 &
    local pid=$!
    echo "$pid" >"$dir/pgid" # setsid made it the leader of its own session and group
    local deadline=$((SECONDS + ${LUPE_KDE_TIMEOUT:-40}))
    while ((SECONDS < deadline)); do
        kill -0 "$pid" 2>/dev/null || return 1
        if [[ -f $dir/display && -S $run/wayland-0 && -f $dir/bus ]]; then
            # shellcheck disable=SC1091
            . "$dir/display"
            # shellcheck disable=SC1091
            . "$dir/bus"
            if DISPLAY=$DISPLAY timeout 2 xdpyinfo >/dev/null 2>&1; then
                {
                    printf 'export XDG_RUNTIME_DIR=%q HOME=%q\n' "$run" "$dir/home"
                    printf 'export DBUS_SESSION_BUS_ADDRESS=%q\n' "$DBUS_SESSION_BUS_ADDRESS"
                    printf 'export DBUS_SYSTEM_BUS_ADDRESS=%q\n' "unix:path=$run/sysbus"
                    printf 'export DISPLAY=%q WAYLAND_DISPLAY=wayland-0\n' "$DISPLAY"
                    printf 'export XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland\n'
                    printf 'export KDE_FULL_SESSION=true KDE_SESSION_VERSION=5\n'
                } >"$dir/env.tmp"
                # The portals are started by the bus and need the desktop's environment.
                # shellcheck disable=SC1091
                (. "$dir/env.tmp" && timeout 5 gdbus call --session -d org.freedesktop.DBus \
                    -o /org/freedesktop/DBus -m org.freedesktop.DBus.UpdateActivationEnvironment \
                    "{'XDG_CURRENT_DESKTOP': 'KDE', 'WAYLAND_DISPLAY': 'wayland-0',
                      'DISPLAY': '$DISPLAY', 'XDG_SESSION_TYPE': 'wayland',
                      'XDG_RUNTIME_DIR': '$run', 'KDE_FULL_SESSION': 'true',
                      'KDE_SESSION_VERSION': '5', 'XDG_DESKTOP_PORTAL_DIR': '$dir/portals'}" \
                    >/dev/null) || return 1
                # The portal starts with the first call and must find KDE's backend there.
                # shellcheck disable=SC1091
                (
                    . "$dir/env.tmp"
                    for _ in $(seq 100); do
                        timeout 2 gdbus call --session -d org.freedesktop.DBus \
                            -o /org/freedesktop/DBus -m org.freedesktop.DBus.NameHasOwner \
                            org.freedesktop.impl.portal.desktop.kde 2>/dev/null | grep -q true &&
                            exit 0
                        sleep 0.1
                    done
                    exit 1
                ) || return 1
                mv "$dir/env.tmp" "$dir/env"
                return 0
            fi
        fi
        sleep 0.2
    done
    return 1
}

start_with_retries kde-session "${LUPE_KDE_ATTEMPTS:-2}" "$dir" KWin "$dir/kwin.log"
