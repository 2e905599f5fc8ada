"""Readers for the picture files that Lupe carries: Windows icons and cursors (.ico, .cur),
device-independent bitmaps (.bmp) and PNG files.

Written from the file layouts, apart from the script that draws the pictures, so that a test
reading a file with these sees what any other reader would: every length and offset is checked,
and a file that does not hold exactly what its headers claim raises FormatError.
"""

import struct
import zlib


class FormatError(ValueError):
    pass


class Picture:
    """One decoded image: `rows` of (r, g, b, a) top row first; `mask` rows of AND-mask bits
    (1 = transparent) for icon and cursor images, else None."""

    def __init__(self, width, height, bpp, palette, rows, mask):
        self.width, self.height, self.bpp = width, height, bpp
        self.palette, self.rows, self.mask = palette, rows, mask

    @property
    def size(self):
        return self.width, self.height

    def pixel(self, x, y):
        return self.rows[y][x]


class IconEntry:
    """A directory entry of an icon or cursor file and the image it points to. For icons
    `planes` and `bit_count` are set; for cursors `hotspot` is."""

    def __init__(self, width, height, colour_count, field1, field2, kind, picture):
        self.width, self.height, self.colour_count = width, height, colour_count
        self.planes, self.bit_count = (field1, field2) if kind == ICON else (None, None)
        self.hotspot = (field1, field2) if kind == CURSOR else None
        self.picture = picture


ICON, CURSOR = 1, 2


def _need(cond, what):
    if not cond:
        raise FormatError(what)


def _row_bytes(width, bpp):
    return (width * bpp + 31) // 32 * 4


def _unpack_indices(line, width, bpp):
    if bpp == 8:
        return list(line[:width])
    per = 8 // bpp
    out = []
    for x in range(width):
        byte = line[x // per]
        shift = 8 - bpp * (x % per + 1)
        out.append((byte >> shift) & ((1 << bpp) - 1))
    return out


def _dib(data, at, end, in_icon):
    """A BITMAPINFOHEADER, its palette and pixels starting at data[at], ending at `end`
    exactly. In an icon or cursor the height is doubled and an AND mask follows the pixels."""
    _need(end - at >= 40, "bitmap header cut short")
    (size, width, height, planes, bpp, compression, _image_size, _xppm, _yppm, used,
     _important) = struct.unpack_from("<IiiHHIIiiII", data, at)
    _need(size == 40, f"bitmap header of {size} bytes, not 40")
    _need(planes == 1, f"{planes} planes")
    _need(compression == 0, f"compression {compression}")
    _need(bpp in (1, 4, 8, 24, 32), f"{bpp} bits per pixel")
    _need(width > 0 and height > 0, "bitmap drawn top-down or empty")
    if in_icon:
        _need(height % 2 == 0, "icon bitmap height is not doubled")
        height //= 2
    pos = at + 40
    palette = []
    if bpp <= 8:
        count = used or (1 << bpp)
        _need(count <= 1 << bpp, f"{count} palette entries for {bpp} bits")
        _need(pos + 4 * count <= end, "palette cut short")
        for k in range(count):
            b, g, r, _ = struct.unpack_from("<BBBB", data, pos + 4 * k)
            palette.append((r, g, b))
        pos += 4 * count
    stride = _row_bytes(width, bpp)
    mask_stride = _row_bytes(width, 1)
    want = stride * height + (mask_stride * height if in_icon else 0)
    _need(end - pos == want, f"{end - pos} bytes of pixels, {want} expected")
    rows, mask = [], [] if in_icon else None
    for j in range(height):
        line = data[pos + (height - 1 - j) * stride:][:stride]
        if bpp <= 8:
            idx = _unpack_indices(line, width, bpp)
            _need(max(idx) < len(palette), "pixel index beyond the palette")
            rows.append([palette[i] + (255,) for i in idx])
        elif bpp == 24:
            rows.append([(line[3 * x + 2], line[3 * x + 1], line[3 * x], 255)
                         for x in range(width)])
        else:
            rows.append([(line[4 * x + 2], line[4 * x + 1], line[4 * x], line[4 * x + 3])
                         for x in range(width)])
    if in_icon:
        base = pos + stride * height
        for j in range(height):
            line = data[base + (height - 1 - j) * mask_stride:][:mask_stride]
            mask.append(_unpack_indices(line, width, 1))
        if bpp <= 8:
            # A set mask bit over a black pixel leaves the screen as it is: transparent.
            rows = [[(p[0], p[1], p[2], 0) if m else p for p, m in zip(row, mrow)]
                    for row, mrow in zip(rows, mask)]
    return Picture(width, height, bpp, palette, rows, mask)


def read_icon(path):
    """(kind, [IconEntry...]) of an .ico (kind ICON) or .cur (kind CURSOR) file, in file order."""
    with open(path, "rb") as fh:
        data = fh.read()
    _need(len(data) >= 6, "file shorter than its header")
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    _need(reserved == 0 and kind in (ICON, CURSOR), "not an icon or cursor file")
    _need(count > 0, "no images")
    _need(len(data) >= 6 + 16 * count, "directory cut short")
    entries, spans = [], []
    for n in range(count):
        w, h, colours, reserved, f1, f2, size, offset = struct.unpack_from(
            "<BBBBHHII", data, 6 + 16 * n)
        _need(reserved == 0, f"entry {n}: reserved byte set")
        _need(offset >= 6 + 16 * count and offset + size <= len(data),
              f"entry {n}: image outside the file")
        spans.append((offset, offset + size))
        pic = _dib(data, offset, offset + size, in_icon=True)
        _need((pic.width, pic.height) == (w or 256, h or 256),
              f"entry {n}: directory says {w}x{h}, bitmap {pic.width}x{pic.height}")
        entries.append(IconEntry(w or 256, h or 256, colours, f1, f2, kind, pic))
    spans.sort()
    for (_, end), (start, _) in zip(spans, spans[1:]):
        _need(end <= start, "images overlap")
    _need(spans[-1][1] == len(data), "bytes after the last image")
    return kind, entries


def read_bmp(path):
    with open(path, "rb") as fh:
        data = fh.read()
    _need(len(data) >= 14 and data[:2] == b"BM", "not a bitmap file")
    file_size, _, _, offset = struct.unpack_from("<IHHI", data, 2)
    _need(file_size == len(data), "file size field is wrong")
    pic = _dib(data, 14, len(data), in_icon=False)
    palette_end = 14 + 40 + 4 * len(pic.palette)
    _need(offset == palette_end, "pixel offset does not follow the palette")
    return pic


def read_png(path):
    """An 8-bit RGBA, non-interlaced PNG file (the kind the icon theme files are)."""
    with open(path, "rb") as fh:
        data = fh.read()
    _need(data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file")
    pos, ihdr, idat, ended = 8, None, b"", False
    while pos < len(data):
        _need(not ended, "bytes after IEND")
        _need(pos + 12 <= len(data), "chunk cut short")
        (length,) = struct.unpack_from(">I", data, pos)
        tag, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        _need(len(body) == length, "chunk cut short")
        (crc,) = struct.unpack_from(">I", data, pos + 8 + length)
        _need(crc == zlib.crc32(tag + body) & 0xFFFFFFFF, f"bad CRC in {tag!r}")
        if tag == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif tag == b"IDAT":
            idat += body
        elif tag == b"IEND":
            ended = True
        pos += 12 + length
    _need(ihdr is not None and ended, "IHDR or IEND missing")
    width, height, depth, colour_type, _, _, interlace = ihdr
    _need((depth, colour_type, interlace) == (8, 6, 0), "not 8-bit RGBA without interlace")
    raw = zlib.decompress(idat)
    stride = 4 * width
    _need(len(raw) == height * (stride + 1), "pixel data of the wrong length")
    rows, prev = [], bytearray(stride)
    for j in range(height):
        kind = raw[j * (stride + 1)]
        line = bytearray(raw[j * (stride + 1) + 1:(j + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
            else:
                _need(kind == 0, f"filter {kind}")
        rows.append([tuple(line[4 * x:4 * x + 4]) for x in range(width)])
        prev = line
    return Picture(width, height, 32, [], rows, None)
