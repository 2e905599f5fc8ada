"""Cursor files for the loader test, made from the program's own cursor file.

    python3 cursor_fixtures.py READLUPE_CUR OUT_DIR

REORDERED.cur  the same three images with the directory listing them as 16, 48, 32: a loader
               that takes the first image, not the 32 x 32 one, shows here.
CUT.cur        the file cut off in the middle of its first image: unreadable.
"""

import os
import struct
import sys


def main(source, out):
    with open(source, "rb") as fh:
        data = fh.read()
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    entries = [data[6 + 16 * n:6 + 16 * (n + 1)] for n in range(count)]
    sizes = [e[0] for e in entries]
    if kind != 2 or sorted(sizes) != [16, 32, 48]:
        sys.exit(f"{source}: not the three-image cursor expected")
    order = [sizes.index(16), sizes.index(48), sizes.index(32)]
    reordered = data[:6] + b"".join(entries[n] for n in order) + data[6 + 16 * count:]
    first = min(struct.unpack_from("<I", e, 12)[0] for e in entries)
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "REORDERED.cur"), "wb") as fh:
        fh.write(reordered)
    with open(os.path.join(out, "CUT.cur"), "wb") as fh:
        fh.write(data[:first + 100])


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
