# shellcheck shell=bash
# The parts that the private desktop sessions (gnome-session.sh, kde-session.sh) share: sourced,
# not run.

# The processes of the session SID: its process group, and the groups that some of its daemons
# (ibus) make for themselves within its session.
session_pids() {
    ps -eo pid=,sid= | awk -v s="$1" '$2 == s { print $1 }'
}

# Ends the session whose leader DIR/pgid names: TERM, and KILL for what is left after 5 s.
stop_session() {
    local dir=$1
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

# Inside the session's bus (dbus-run-session): the stand-in system bus, PipeWire and
# WirePlumber, each logging to DIR; writes DIR/bus with the session bus's address.
start_buses_and_pipewire() {
    local dir=$1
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
}

# The command line of a session script NAME: "start DIR" goes on; "stop DIR" ends the session and
# the script; anything else ends the script with 2.
session_command() {
    local name=$1 cmd=$2 dir=$3
    if [[ $cmd == stop ]]; then
        stop_session "$dir"
        exit 0
    fi
    [[ $cmd == start ]] || {
        echo "$name: unknown command $cmd" >&2
        exit 2
    }
}

# Ends the script NAME with 77 unless each program is there: a name on PATH, or a full path.
require_installed() {
    local name=$1 program
    shift
    for program in "$@"; do
        if [[ $program == /* && -x $program ]] || command -v "$program" >/dev/null; then
            continue
        fi
        echo "$name: $program is not installed" >&2
        exit 77
    done
}

# Runs the script's start_once up to ATTEMPTS times, ending what a failed start left, and ends
# the script: 0 once one answered, else 1 with a message naming DESKTOP and its LOG.
start_with_retries() {
    local name=$1 attempts=$2 dir=$3 desktop=$4 log=$5 i
    for ((i = 1; i <= attempts; i++)); do
        if start_once; then
            exit 0
        fi
        echo "$name: start $i did not answer; trying again" >&2
        stop_session "$dir"
    done
    echo "$name: $desktop did not start ($attempts tries); see $log" >&2
    exit 1
}
