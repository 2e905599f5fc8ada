#!/usr/bin/env python3
"""The pointer of a headless KWin, moved through KWin's fake input protocol
(org_kde_kwin_fake_input, which KWin's own tests use): a Wayland client in a few lines of the wire
protocol, needing no bindings. Reads commands from stdin, one a line, and answers each with "ok"
or "error: ..." once KWin has taken it:
    move X Y        the pointer to (X, Y) on the virtual screen
    press X Y       the left button pressed and released at (X, Y)
    double X Y      the same twice in a row: a double click
Connects to WAYLAND_DISPLAY in XDG_RUNTIME_DIR; prints "ready" once it has the interface. KWin
grants it only to programs a desktop file names, unless it runs with
KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 (as tools/kde-session.sh starts it)."""
import os
import socket
import struct
import sys

BTN_LEFT = 0x110
FAKE_INPUT = "org_kde_kwin_fake_input"
# Requests of org_kde_kwin_fake_input, by their opcode.
AUTHENTICATE, BUTTON, POINTER_MOTION_ABSOLUTE = 0, 2, 9
DISPLAY, REGISTRY = 1, 2  # wl_display is object 1; the registry gets 2


def string(s):
    b = s.encode() + b"\0"
    return struct.pack("=I", len(b)) + b + b"\0" * (-len(b) % 4)


def fixed(v):
    return struct.pack("=i", round(v * 256))


class Wayland:
    def __init__(self):
        path = os.path.join(os.environ["XDG_RUNTIME_DIR"],
                            os.environ.get("WAYLAND_DISPLAY", "wayland-0"))
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(5)
        self.sock.connect(path)
        self.next_id = 3
        self.buf = b""
        self.globals = {}

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def send(self, obj, opcode, payload=b""):
        self.sock.sendall(struct.pack("=II", obj, (8 + len(payload)) << 16 | opcode) + payload)

    def events(self):
        while True:
            while len(self.buf) >= 8:
                obj, word = struct.unpack_from("=II", self.buf)
                size = word >> 16
                if len(self.buf) < size:
                    break
                body, self.buf = self.buf[8:size], self.buf[size:]
                yield obj, word & 0xFFFF, body
            data = self.sock.recv(65536)
            if not data:
                raise RuntimeError("the compositor closed the connection")
            self.buf += data

    def roundtrip(self):
        """Waits until the compositor has handled everything sent so far; collects globals and
        raises the protocol errors it reports."""
        callback = self.new_id()
        self.send(DISPLAY, 0, struct.pack("=I", callback))  # wl_display.sync
        for obj, opcode, body in self.events():
            if obj == callback and opcode == 0:
                return
            if obj == DISPLAY and opcode == 0:  # wl_display.error
                oid, code, n = struct.unpack_from("=III", body)
                raise RuntimeError(f"protocol error {code} on object {oid}: "
                                   f"{body[12:12 + n - 1].decode()}")
            if obj == REGISTRY and opcode == 0:  # wl_registry.global
                name, n = struct.unpack_from("=II", body)
                iface = body[8:8 + n - 1].decode()
                version = struct.unpack_from("=I", body, 8 + n + (-n % 4))[0]
                self.globals[iface] = (name, version)


def main():
    wl = Wayland()
    wl.send(DISPLAY, 1, struct.pack("=I", REGISTRY))  # wl_display.get_registry
    wl.roundtrip()
    if FAKE_INPUT not in wl.globals:
        print(f"error: the compositor offers no {FAKE_INPUT}", flush=True)
        sys.exit(1)
    name, version = wl.globals[FAKE_INPUT]
    if version < 3:
        print(f"error: {FAKE_INPUT} version {version} has no absolute motion", flush=True)
        sys.exit(1)
    fake = wl.new_id()
    wl.send(REGISTRY, 0, struct.pack("=I", name) + string(FAKE_INPUT) +
            struct.pack("=II", 3, fake))  # wl_registry.bind
    wl.send(fake, AUTHENTICATE, string("lupe-e2e") + string("end-to-end tests"))
    wl.roundtrip()
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        try:
            if words[0] in ("move", "press", "double"):
                wl.send(fake, POINTER_MOTION_ABSOLUTE, fixed(float(words[1])) +
                        fixed(float(words[2])))
                clicks = {"move": 0, "press": 1, "double": 2}[words[0]]
                for pressed in (1, 0) * clicks:
                    wl.send(fake, BUTTON, struct.pack("=II", BTN_LEFT, pressed))
            else:
                raise ValueError(f"unknown command {words[0]}")
            wl.roundtrip()
            print("ok", flush=True)
        except (ValueError, IndexError, RuntimeError, OSError) as e:
            print(f"error: {e}", flush=True)


if __name__ == "__main__":
    main()
