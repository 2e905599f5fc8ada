#!/usr/bin/env python3
"""Lupe for a long while on a headless GNOME Shell (the Wayland path: portal + PipeWire): the
pointer moving and resting by turns, PipeWire and WirePlumber restarted once in the middle.
Prints what lupe holds at the start, just before the restart, once it follows again, and at
the end: resident memory, open descriptors, its PipeWire clients and nodes, and the match rules
of its D-Bus connection. A leak per tick or per session shows as a growing column.

usage: bench/wayland_soak.py LUPE_BINARY [SECONDS]     (default 900: 15 minutes)
"""

import json
import math
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import gnome_e2e as gnome  # noqa: E402
import test_wayland as tw  # noqa: E402
import test_wayland_mends as mends  # noqa: E402

# The pointer moves for a while, then rests as long.
PHASE = 20.0


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def pipewire_objects(pid):
    """lupe's PipeWire clients and the nodes they own, as the PipeWire daemon lists them."""
    out = subprocess.run(["pw-dump"], capture_output=True, text=True, timeout=20).stdout
    objects = json.loads(out or "[]")
    clients = {o["id"] for o in objects if o["type"].endswith(":Client") and
               str(o.get("info", {}).get("props", {}).get("application.process.id")) == str(pid)}
    nodes = [o for o in objects if o["type"].endswith(":Node") and
             o.get("info", {}).get("props", {}).get("client.id") in clients]
    return len(clients), len(nodes)


def bus(method, *args, iface="org.freedesktop.DBus"):
    return subprocess.run(["gdbus", "call", "--session", "-d", "org.freedesktop.DBus",
                           "-o", "/org/freedesktop/DBus", "-m", f"{iface}.{method}", *args],
                          capture_output=True, text=True, timeout=10).stdout


def match_rules(pid):
    """The match rules each of lupe's connections to the session bus holds (Qt's own and the
    GTK theme's)."""
    counts = []
    for name in re.findall(r"'(:1\.\d+)'", bus("ListNames")):
        if bus("GetConnectionUnixProcessID", name).strip() == f"(uint32 {pid},)":
            stats = bus("GetConnectionStats", name, iface="org.freedesktop.DBus.Debug.Stats")
            counts.append(int(re.search(r"'MatchRules': <uint32 (\d+)>", stats).group(1)))
    return "+".join(str(c) for c in counts) or "none"


def sample(label, pid, began):
    clients, nodes = pipewire_objects(pid)
    print(f"{label:<22} {time.monotonic() - began:7.0f} s  RSS {rss_kib(pid):7d} KiB  "
          f"fds {descriptors(pid):3d}  PipeWire clients {clients} nodes {nodes}  "
          f"D-Bus match rules {match_rules(pid)}", flush=True)


def path(i):
    a = i / 25.0
    return int(1000 + 200 * math.cos(a)), int(500 + 350 * math.sin(a))


def run(binary, seconds):
    with gnome.gnome_session() as work:
        if work is None:
            print("GNOME Shell or its parts are not installed", file=sys.stderr)
            return 77
        return soak(binary, seconds)


def soak(binary, seconds):
    case = None
    try:
        mends.WaylandMendsTest.binary = binary
        mends.WaylandMendsTest.setUpClass()
        os.environ.pop("QT_LOGGING_RULES", None)
        case = mends.WaylandMendsTest("test_1_pipewire_and_wireplumber_restarted")
        lupe = case.lupe()
        pid = lupe.proc.pid
        began = time.monotonic()
        sample("start", pid, began)
        restarted = False
        i = 0
        while time.monotonic() - began < seconds:
            elapsed = time.monotonic() - began
            if not restarted and elapsed >= seconds / 2:
                sample("middle, before", pid, began)
                lupe = case.lupe()  # the pointer still at a known place, the view exact
                sampler = mends.ViewSampler(lupe)
                sampler.start()
                t0 = time.monotonic()
                mends.kill_and_wait("pipewire", "wireplumber")
                time.sleep(1)
                case.bring_back_pipewire()
                case.assertMended(lupe, sampler, t0, tw.PLACES[10])
                sample("middle, following", pid, began)
                restarted = True
            if int(elapsed / PHASE) % 2 == 0:
                try:
                    case.input.move(*path(i))
                except RuntimeError:
                    case.new_input()
                i += 1
                time.sleep(0.05)
            else:
                time.sleep(0.5)
        sample("end", pid, began)
        return 0
    finally:
        if case is not None:
            mends.WaylandMendsTest.tearDownClass()


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    binary = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 900.0
    sys.exit(run(binary, seconds))


if __name__ == "__main__":
    main()
