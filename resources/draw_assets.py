#!/usr/bin/env python3
"""Draws the pixel assets of Lupe and writes them next to this script.

    python3 resources/draw_assets.py

Standard library only (math, os, struct, zlib).  The output is deterministic:
running the script twice gives byte-identical files.

Files written (all in the folder of this script):
  magnifier.bmp   32x32, 8 bpp   toolbar picture; its bottom-left pixel
                                 (224,224,224) is the transparent colour
  arrow.ico       32x32, 4 bpp   yellow arrow pointer, tip at (0,0)
  pin.bmp         20x20, 24 bpp  blue push-pin on (214,215,217)
  lupe.ico        application icon, 7 images (64/4bpp, 48-32-16/8bpp,
                  48-32-16/32bpp with alpha)
  readlupe.cur    magnifying-glass cursor, 32/16/48 at 8 bpp, hot spot (0,0)
  icons/<n>/lupe.png  hicolor theme icons, n = 16, 32, 48, 64

How the pictures are made:
* Shapes are signed distance functions f(x, y) in pixel units (negative
  inside); pixel (i, j) covers [i, i+1] x [j, j+1].  A picture is a list of
  objects painted one over the other; a bevelled object gets a one-pixel
  outline, a highlight along its top/left edges and a shadow along its
  bottom/right edges.
* Palette pictures sample each pixel once at its centre, so every pixel gets
  exactly one of the named colours, which is then looked up in the palette by
  exact index.  The 48 x 48 32-bpp icon averages 8 x 8 samples per pixel.
* The 16 x 16 and 32 x 32 key icons are drawn by hand as character maps (the
  gold key is the silver one mirrored on the diagonal); their 32-bpp versions
  add half-transparent pixels in the inner corners of the stair-steps.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# --------------------------------------------------------------------------
# Colours
# --------------------------------------------------------------------------

# The 16 standard VGA colours, in the usual Windows palette order.
VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = VGA16[0:8]
GREY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = VGA16[8:16]
DARK_YELLOW = OLIVE  # (128, 128, 0)

# Magnifying glass (toolbar picture and cursor).
MAGNIFIER_BG = (224, 224, 224)   # transparent key colour of magnifier.bmp
LENS_BLUE = (166, 210, 255)      # the light-blue of the lens (bmp and cursor);
                                 # in the 32x32 cursor lens pixel (8, 8) is
                                 # transparent, its neighbour (9, 8) LENS_BLUE
LENS_SHINE = (232, 244, 255)     # glint on the lens (bmp only)
RIM_DARK = (64, 68, 80)          # outline of rim and ferrule
RIM_SHADOW = (120, 126, 140)
RIM_MID = (164, 170, 184)
RIM_LIGHT = (236, 238, 244)
HANDLE_LINE = (112, 24, 8)       # outline of the handle
HANDLE_RED = (208, 40, 16)
HANDLE_ORANGE = (255, 136, 24)
HANDLE_LIGHT = (255, 196, 96)

# Push-pin.
PIN_BG = (214, 215, 217)
PIN_LINE = (10, 34, 110)
PIN_DARK = (24, 72, 180)
PIN_MID = (52, 116, 236)
PIN_LIGHT = (140, 184, 255)
PIN_SHINE = (235, 243, 255)
NEEDLE_LINE = (88, 90, 98)
NEEDLE = (172, 174, 182)

# Keys and ring (application icon).
KEY_SILVER = [(70, 74, 86), (138, 144, 158), (192, 196, 206), (244, 246, 250)]
KEY_GOLD = [(110, 74, 0), (200, 142, 0), (248, 200, 32), (255, 242, 150)]
KEY_RING = [(60, 62, 70), (118, 122, 132), (170, 174, 184), (226, 228, 234)]

# Shared 256-entry palette for all 8-bpp pictures: the 16 VGA colours, the
# colours above, then black padding.  Index 0 is black (transparent pixels of
# icons and cursors use it together with AND-mask bit 1).
PALETTE256 = VGA16 + [
    MAGNIFIER_BG, LENS_BLUE, LENS_SHINE,
    RIM_DARK, RIM_SHADOW, RIM_MID, RIM_LIGHT,
    HANDLE_LINE, HANDLE_RED, HANDLE_ORANGE, HANDLE_LIGHT,
] + KEY_SILVER + KEY_GOLD + KEY_RING
PALETTE256 += [BLACK] * (256 - len(PALETTE256))

# --------------------------------------------------------------------------
# Shapes: signed distance functions, negative inside
# --------------------------------------------------------------------------


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def annulus(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - width / 2


def capsule(ax, ay, bx, by, r):
    """Thick line from a to b with round ends."""
    dx, dy = bx - ax, by - ay
    dd = dx * dx + dy * dy or 1e-9

    def f(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / dd))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) - r
    return f


def ellipse(rx, ry):
    """Ellipse around the origin (approximate distance)."""
    return lambda x, y: (math.hypot(x / rx, y / ry) - 1.0) * min(rx, ry)


def polygon(pts):
    n = len(pts)

    def f(x, y):
        best, inside = 1e9, False
        for i in range(n):
            (ax, ay), (bx, by) = pts[i], pts[(i + 1) % n]
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
            best = min(best, math.hypot(x - ax - t * dx, y - ay - t * dy))
            if (ay > y) != (by > y) and x < ax + (y - ay) * dx / dy:
                inside = not inside
        return -best if inside else best
    return f


def union(*fs):
    return lambda x, y: min(f(x, y) for f in fs)


def inter(*fs):
    return lambda x, y: max(f(x, y) for f in fs)


def minus(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


def placed(f, ox, oy, angle):
    """Shape f drawn in local axes, moved to (ox, oy) and turned by angle."""
    c, s = math.cos(angle), math.sin(angle)

    def g(x, y):
        dx, dy = x - ox, y - oy
        return f(dx * c + dy * s, -dx * s + dy * c)
    return g


def sector(cx, cy, deg, half):
    """Wedge around the direction `deg` (degrees, y down), +-`half` degrees.
    Only the sign of this function is meaningful."""
    a = math.radians(deg)
    cos_half = math.cos(math.radians(half))

    def f(x, y):
        dx, dy = x - cx, y - cy
        d = math.hypot(dx, dy) or 1e-9
        return cos_half - (dx * math.cos(a) + dy * math.sin(a)) / d
    return f


# --------------------------------------------------------------------------
# Drawing objects and rendering
#
# An object is painted over everything drawn before it.  A flat object has
# one colour; a bevelled object has four: (outline, shadow, body, highlight),
# with the highlight along the edges that face the light (upper left) and
# the shadow along the opposite edges.  `clip` limits where it is painted
# (the bevel is still worked out on the whole shape).
# --------------------------------------------------------------------------


def flat(f, colour, clip=None):
    return (f, colour, 0, clip)


def bevel(f, colours, band=1, clip=None):
    return (f, tuple(colours), band, clip)


def render(w, h, objects, ss=1):
    """Rows of RGBA tuples, top row first.  ss = 1: one sample per pixel and
    crisp pixel outlines; ss > 1: ss x ss samples per pixel, soft edges."""
    if ss == 1:
        return _render_pixels(w, h, objects)
    return _render_smooth(w, h, objects, ss)


def _render_pixels(w, h, objects):
    canvas = [[(0, 0, 0, 0)] * w for _ in range(h)]
    for f, colours, band, clip in objects:
        m = [[f(i + 0.5, j + 0.5) <= 0 for i in range(w)] for j in range(h)]

        def inside(grid, i, j):
            return 0 <= i < w and 0 <= j < h and grid[j][i]
        if band:
            line = [[m[j][i] and not all(inside(m, i + di, j + dj) for di, dj in
                                         ((1, 0), (-1, 0), (0, 1), (0, -1)))
                     for i in range(w)] for j in range(h)]
            core = [[m[j][i] and not line[j][i] for i in range(w)] for j in range(h)]
        for j in range(h):
            for i in range(w):
                if not m[j][i] or (clip and clip(i + 0.5, j + 0.5) > 0):
                    continue
                if not band:
                    c = colours
                elif line[j][i]:
                    c = colours[0]
                else:
                    # Light from the top (and a little from the left).
                    up, down, left, right = (
                        any(not inside(core, i + di * d, j + dj * d) for d in range(1, band + 1))
                        for di, dj in ((0, -1), (0, 1), (-1, 0), (1, 0)))
                    if up or (left and not down):
                        c = colours[3]
                    elif down or right:
                        c = colours[1]
                    else:
                        c = colours[2]
                canvas[j][i] = c + (255,)
    return canvas


def _layers(objects):
    """Objects as a flat list of (shape, colour) for the smooth renderer."""
    layers = []
    for f, colours, band, clip in objects:
        if not band:
            part = [(f, colours)]
        else:
            outline, shadow, body, hi = colours
            lx, ly = -0.45 * band, -0.9 * band     # towards the light

            def inner(x, y, f=f):
                return f(x, y) + 1.0

            def mid(x, y, inner=inner, lx=lx, ly=ly):
                return max(inner(x, y), inner(x - lx, y - ly))

            def lit(x, y, inner=inner, lx=lx, ly=ly):
                return max(inner(x, y), -inner(x + lx, y + ly))
            part = [(f, outline), (inner, shadow), (mid, body), (lit, hi)]
        if clip:
            part = [(inter(g, clip), c) for g, c in part]
        layers += part
    return layers


def _render_smooth(w, h, objects, ss):
    rev = _layers(objects)[::-1]
    offs = [(k + 0.5) / ss for k in range(ss)]
    rows = []
    for j in range(h):
        row = []
        for i in range(w):
            r = g = b = a = 0
            for oy in offs:
                for ox in offs:
                    x, y = i + ox, j + oy
                    for f, c in rev:
                        if f(x, y) <= 0:
                            r, g, b, a = r + c[0], g + c[1], b + c[2], a + 1
                            break
            if a:
                row.append((round(r / a), round(g / a), round(b / a), round(255 * a / (ss * ss))))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def flatten(rows, bg):
    """Blend RGBA rows over an opaque background colour; returns RGB rows."""
    out = []
    for row in rows:
        o = []
        for r, g, b, a in row:
            o.append(tuple((c * a + k * (255 - a) + 127) // 255 for c, k in zip((r, g, b), bg)))
        out.append(o)
    return out


def from_map(art, colours):
    """Rows of RGBA tuples from a character map ('.' = transparent)."""
    return [[(0, 0, 0, 0) if ch == '.' else colours[ch] + (255,) for ch in line]
            for line in art]


def to_indices(rows, palette):
    """Exact palette lookup; transparent pixels become index 0 (black)."""
    index = {}
    for i, c in enumerate(palette):
        index.setdefault(c, i)
    return [[0 if p[3] == 0 else index[p[:3]] for p in row] for row in rows]


def and_mask(rows):
    """1 (transparent) where alpha is 0."""
    return [[1 if p[3] == 0 else 0 for p in row] for row in rows]


def soften(rows):
    """Soft edges for a hand-drawn picture: a transparent pixel in the inner
    corner of a stair-step (opaque neighbours both beside and above/below it)
    gets their mean colour at about a third of full alpha."""
    h, w = len(rows), len(rows[0])

    def opaque(x, y):
        return 0 <= x < w and 0 <= y < h and rows[y][x][3] == 255
    out = [list(row) for row in rows]
    for y in range(h):
        for x in range(w):
            if rows[y][x][3]:
                continue
            side = [(x + d, y) for d in (-1, 1) if opaque(x + d, y)]
            vert = [(x, y + d) for d in (-1, 1) if opaque(x, y + d)]
            if side and vert:
                ns = [rows[j][i] for i, j in side + vert]
                out[y][x] = tuple(sum(p[c] for p in ns) // len(ns) for c in range(3)) + (
                    80 if len(ns) == 2 else 128,)
    return out


# --------------------------------------------------------------------------
# File formats (BMP, ICO/CUR, PNG), written from the documented layouts
# --------------------------------------------------------------------------


def pack_rows(rows, bpp):
    """Pixel rows (top row first) to bottom-up bytes, each row padded to 4."""
    out = bytearray()
    for row in reversed(rows):
        line = bytearray()
        if bpp == 1 or bpp == 4:
            per = 8 // bpp
            for k in range(0, len(row), per):
                v = 0
                for m in range(per):
                    p = row[k + m] if k + m < len(row) else 0
                    v |= p << (8 - bpp * (m + 1))
                line.append(v)
        elif bpp == 8:
            line.extend(row)
        elif bpp == 24:
            for r, g, b in row:
                line.extend((b, g, r))
        elif bpp == 32:
            for r, g, b, a in row:
                line.extend((b, g, r, a))
        line.extend(b'\0' * (-len(line) % 4))
        out += line
    return bytes(out)


def info_header(w, h, bpp, image_size, colours_used, ppm=0):
    # BITMAPINFOHEADER: size, width, height, planes, bit count, compression,
    # image size, x/y pixels per metre, colours used, colours important.
    return struct.pack('<IiiHHIIiiII', 40, w, h, 1, bpp, 0, image_size,
                       ppm, ppm, colours_used, 0)


def palette_bytes(palette):
    return b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in palette)


def bmp_file(rows, bpp, palette=None):
    h, w = len(rows), len(rows[0])
    data = pack_rows(rows, bpp)
    pal = palette_bytes(palette) if palette else b''
    offset = 14 + 40 + len(pal)
    head = struct.pack('<2sIHHI', b'BM', offset + len(data), 0, 0, offset)
    return head + info_header(w, h, bpp, len(data), len(palette or []), 2835) + pal + data


def icon_image(pixels, mask, bpp, palette=None):
    """One icon or cursor image: header (height doubled), palette, XOR, AND."""
    h, w = len(pixels), len(pixels[0])
    xor = pack_rows(pixels, bpp)
    andm = pack_rows(mask, 1)
    pal = palette_bytes(palette) if palette else b''
    return info_header(w, 2 * h, bpp, len(xor) + len(andm), 0) + pal + xor + andm


def icon_file(images, kind=1, hotspots=None):
    """ICO (kind 1) or CUR (kind 2) file from (width, height, bpp, data)."""
    out = struct.pack('<HHH', 0, kind, len(images))
    offset = 6 + 16 * len(images)
    body = b''
    for n, (w, h, bpp, data) in enumerate(images):
        colours = 16 if bpp == 4 else 0
        if kind == 2:
            f1, f2 = hotspots[n]          # hot spot x, y
        else:
            f1, f2 = 1, bpp               # planes, bit count
        out += struct.pack('<BBBBHHII', w % 256, h % 256, colours, 0, f1, f2,
                           len(data), offset + len(body))
        body += data
    return out + body


def png_file(rows):
    h, w = len(rows), len(rows[0])

    def chunk(tag, data):
        return (struct.pack('>I', len(data)) + tag + data +
                struct.pack('>I', zlib.crc32(tag + data) & 0xffffffff))
    raw = b''.join(b'\0' + bytes(v for p in row for v in p) for row in rows)
    return (b'\x89PNG\r\n\x1a\n' +
            chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def write(name, data):
    path = os.path.join(HERE, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as fh:
        fh.write(data)
    print('%-20s %6d bytes' % (name, len(data)))


# --------------------------------------------------------------------------
# Pictures
# --------------------------------------------------------------------------

RIM = (RIM_DARK, RIM_MID, RIM_MID, RIM_MID)
HANDLE = (HANDLE_LINE, HANDLE_RED, HANDLE_ORANGE, HANDLE_LIGHT)


def magnifier(size, shine=True):
    """Magnifying glass: lens at the upper left, handle to the lower right."""
    k = size / 32.0
    c = 12.0 * k                    # lens centre (both axes)
    ro = 11.5 * k                   # outer radius of the rim
    ri = ro - max(2.5, 3.5 * k)     # radius of the glass
    d = math.sqrt(0.5)
    a0 = c + (ro - 1.0 * k) * d     # handle starts at the rim ...
    a1 = c + (ro + 2.5 * k) * d     # ... grey ferrule up to here ...
    a2 = size - 3.5 * k             # ... and the grip ends here
    rim = minus(circle(c, c, ro), circle(c, c, ri))
    rim_inner = annulus(c, c, (ro + ri) / 2, ro - ri - 2.0)
    objs = [
        bevel(capsule(a1, a1, a2, a2, 3.2 * k), HANDLE, band=max(1, round(k))),
        bevel(capsule(a0, a0, a1, a1, 2.4 * k), (RIM_DARK, RIM_SHADOW, RIM_MID, RIM_LIGHT)),
        bevel(rim, RIM),
        flat(rim_inner, RIM_LIGHT, sector(c, c, 225, 50)),
        flat(rim_inner, RIM_SHADOW, sector(c, c, 45, 55)),
        flat(circle(c, c, ri), LENS_BLUE),
    ]
    if shine:
        objs.append(flat(annulus(c, c, ri - 2.0 * k, 1.2 * k), LENS_SHINE, sector(c, c, 222, 28)))
    return objs


def draw_magnifier_bmp():
    # Opaque everywhere: the background is drawn in MAGNIFIER_BG, which the
    # program treats as transparent (it takes the bottom-left pixel's colour).
    rows = [[p if p[3] else MAGNIFIER_BG + (255,) for p in row]
            for row in render(32, 32, magnifier(32))]
    assert rows[31][0][:3] == MAGNIFIER_BG
    write('magnifier.bmp', bmp_file(to_indices(rows, PALETTE256), 8, PALETTE256))


# In the 32 x 32 cursor, lens pixel (8, 8) is transparent and its neighbour
# (9, 8) is LENS_BLUE: transparent where (x + y) is even.
CURSOR_SIZES = (32, 16, 48)


def cursor_image(size):
    """Magnifying-glass cursor.  At 32 and 48 pixels every other lens pixel
    is transparent (checkerboard), so the screen shows through the lens."""
    rows = render(size, size, magnifier(size, shine=False))
    if size >= 32:
        for y, row in enumerate(rows):
            for x, p in enumerate(row):
                if p[:3] == LENS_BLUE and (x + y) % 2 == 0:
                    row[x] = (0, 0, 0, 0)
    assert rows[0][0][3] == 0                 # the hot spot (0, 0) is transparent
    return rows


def draw_cursor():
    images = []
    for s in CURSOR_SIZES:
        rows = cursor_image(s)
        data = icon_image(to_indices(rows, PALETTE256), and_mask(rows), 8, PALETTE256)
        images.append((s, s, 8, data))
    write('readlupe.cur', icon_file(images, kind=2, hotspots=[(0, 0)] * len(images)))


# Arrow pointer: K black outline, o dark yellow body, Y bright yellow stripe.
ARROW = [
    "K..........",
    "KK.........",
    "KYK........",
    "KYoK.......",
    "KoYoK......",
    "KoYooK.....",
    "KooYooK....",
    "KooYoooK...",
    "KoooYoooK..",
    "KoooYooooK.",
    "KooooYoKKKK",
    "KooKoYoK...",
    "KoK.KoYoK..",
    "KK..KoYoK..",
    "K....KoYoK.",
    ".....KoYoK.",
    "......KoYoK",
    "......KoYoK",
    ".......KKK.",
]


def draw_arrow_ico():
    art = [line.ljust(32, '.') for line in ARROW] + ['.' * 32] * (32 - len(ARROW))
    rows = from_map(art, {'K': BLACK, 'o': DARK_YELLOW, 'Y': YELLOW})
    img = icon_image(to_indices(rows, VGA16), and_mask(rows), 4, VGA16)
    write('arrow.ico', icon_file([(32, 32, 4, img)]))


PIN = (PIN_LINE, PIN_DARK, PIN_MID, PIN_LIGHT)


def pin_objects():
    """Push-pin seen at a slant: round head at the upper right, collar, and
    the needle running at 45 degrees to the lower left."""
    hx, hy = 13.5, 6.5                     # centre of the head
    fx, fy = 8.1, 11.9                     # centre of the collar
    return [
        flat(capsule(fx, fy, 2.5, 17.5, 0.5), NEEDLE_LINE),
        flat(capsule(fx, fy, 5.0, 15.0, 0.5), NEEDLE),
        bevel(placed(ellipse(4.9, 1.6), fx, fy, math.radians(45)), PIN),
        bevel(capsule(fx, fy, hx, hy, 1.9), PIN),
        bevel(circle(hx, hy, 4.6), PIN, band=2),
        flat(circle(hx - 1.8, hy - 1.8, 0.9), PIN_SHINE),
    ]


def draw_pin_bmp():
    rows = flatten(render(20, 20, pin_objects()), PIN_BG)
    write('pin.bmp', bmp_file(rows, 24))


# Keys on a ring, drawn by hand for the two small sizes.
# Ring r R q Q, silver key s d S h, gold key g b G y (outline, shadow, body,
# highlight), '.' transparent.
KEY_COLOURS = dict(zip('rRqQsdShgbGy', KEY_RING + KEY_SILVER + KEY_GOLD))

KEYS16 = [
    "...rrrr.........",
    ".rrQQqqrr.......",
    ".rQ....qsss.....",
    "rQ.....shhSs....",
    "rQ.....shrSdssss",
    "rQ.....sSSdSSSSs",
    "rq......sddsdsds",
    ".rqggg.Rrss.s.s.",
    ".rgyyGgrr.......",
    "..gyrGbg........",
    "..gGGbbg........",
    "...gbGg.........",
    "....gGbg........",
    "....gGg.........",
    "....gGbg........",
    "....ggg.........",
]

KEYS32 = [
    "......rrrrr.....................",
    "....rrQQQQqrr...................",
    "..rrQQQrrrqqqrr.................",
    "..rQQrr...rrqqssss..............",
    ".rQQr.......sshhhhss............",
    ".rQr........shhSSSds............",
    "rQQr.......shhSssSSss...........",
    "rQr........shSsRrsShhss.........",
    "rQr........shSsRrsSSShhss.......",
    "rQr........sSSSssSdssSShhss.....",
    "rqqr........sSSSSdddsssSShhss...",
    ".rqr..gggg..ssddddss...ssSShhss.",
    ".rqqggyyyGggrRssss......shdSShhs",
    "..rqgyyGGGGgRRr.........shdSSSSs",
    "..rgyyGggGGbgrr.........shdsshds",
    "...gyGgRRgGbg...........shd..hds",
    "...gyGgrrgGbg...........sss..hds",
    "...gyGGggGbbg................sss",
    "....gbGGGbbg....................",
    "....gggyGgbg....................",
    "......gyGgg.....................",
    ".......gyGg.....................",
    ".......gyGg.....................",
    "........gyGg....................",
    "........gyGgggggg...............",
    ".........gyGyyyyg...............",
    ".........gyGbbbbg...............",
    "..........gyGGg.................",
    "..........gyGGg.................",
    "...........gyGyyyg..............",
    "...........gyGbbbg..............",
    "............gggggg..............",
]


def key_shape(k):
    """Outline of a key around its bow centre (0, 0), sized for a picture of
    32 * k pixels.  The blade runs to the right and falls one pixel every two
    (a clean pixel-art slope); the bit hangs below its end."""
    def band(x0, y0, x1, thick):
        # Band from x0 to x1 whose top edge falls from (x0, y0) at 1:2.
        y1 = y0 + (x1 - x0) / 2
        return polygon([(x0 * k, y0 * k), (x1 * k, y1 * k),
                        (x1 * k, (y1 + thick) * k), (x0 * k, (y0 + thick) * k)])
    bow = circle(0, 0, 5.0 * k)
    blade = band(2.0, -3.0, 16.0, 4.0)
    bit = minus(band(8.0, 0.0, 16.0, 8.0), band(10.8, 7.0, 13.2, 4.0))
    return minus(union(bow, blade, bit), circle(0, 0, 1.2 * k))


def key_at(shape, x0, y0, gold=False):
    """Key shape with its bow centre at (x0, y0); the gold key is the silver
    one mirrored on the diagonal, so its blade points down."""
    if gold:
        return lambda x, y: shape(y - y0, x - x0)
    return lambda x, y: shape(x - x0, y - y0)


def keys48():
    k = 1.5
    shape = key_shape(k)
    return [
        bevel(annulus(8.5 * k, 8.5 * k, 7.3 * k, 2.6 * k), KEY_RING),
        bevel(key_at(shape, 8 * k, 16 * k, gold=True), KEY_GOLD),
        bevel(key_at(shape, 16 * k, 8 * k), KEY_SILVER),
    ]


def keys_picture(size, smooth):
    """RGBA rows of the key icon; smooth: the 32-bpp variant."""
    if size == 48:
        return render(48, 48, keys48(), ss=8 if smooth else 1)
    rows = from_map(KEYS16 if size == 16 else KEYS32, KEY_COLOURS)
    return soften(rows) if smooth else rows


# The 64 x 64 icon has 16 colours: VGA colours only.
VGA_METAL = (BLACK, GREY, SILVER, WHITE)
VGA_GOLD = (BLACK, OLIVE, YELLOW, WHITE)
VGA_TAG = (GREY, SILVER, WHITE, WHITE)


def flag(x0, y0, q):
    """Waving flag of four q x q squares (red, green, blue, yellow), each
    with a darker bottom row; (x0, y0) is the top-left corner."""
    def wave(x):
        # Each column is shifted by whole pixels: one gentle wave.
        return round(1.5 * math.sin((math.floor(x - x0) + 0.5) * 2 * math.pi / (2 * q + 1) + 2.2))
    objs = []
    for n, (body, shade) in enumerate(((RED, MAROON), (LIME, GREEN),
                                       (BLUE, NAVY), (YELLOW, OLIVE))):
        sx, sy = x0 + (n % 2) * (q + 1), y0 + (n // 2) * (q + 1)

        def square(x, y, sx=sx, sy=sy):
            v = y - wave(x)
            return max(sx - x, x - sx - q, sy - v, v - sy - q)
        objs.append(flat(square, shade))
        objs.append(flat(lambda x, y, sq=square: max(sq(x, y), sq(x, y + 1.0)), body))
    return objs


def tag_and_keys64():
    """A white key tag with the flag, a silver and a yellow key on a ring."""
    cx, cy, r = 24.0, 14.0, 10.0               # the ring

    def on_ring(deg):
        return cx + r * math.cos(math.radians(deg)), cy + r * math.sin(math.radians(deg))
    shape = key_shape(1.7)
    tx, ty = on_ring(150)                      # hole of the tag
    tag = minus(polygon([(tx - 4, ty - 5), (tx + 4, ty - 5), (tx + 11, ty + 2),
                         (tx + 11, 62), (tx - 11, 62), (tx - 11, ty + 2)]),
                circle(tx, ty, 2.2))
    return ([bevel(annulus(cx, cy, r, 4.0), VGA_METAL),
             bevel(tag, VGA_TAG),
             flat(annulus(tx, ty, 3.2, 2.0), SILVER)]       # eyelet
            + flag(round(tx - 7.5), 36, 7)
            + [bevel(key_at(shape, *on_ring(62), gold=True), VGA_GOLD),
               bevel(key_at(shape, *on_ring(-8)), VGA_METAL)])


def draw_lupe_icon():
    images, pngs = [], {}
    big = render(64, 64, tag_and_keys64())
    images.append((64, 64, 4, icon_image(to_indices(big, VGA16), and_mask(big), 4, VGA16)))
    pngs[64] = big
    for s in (48, 32, 16):
        rows = keys_picture(s, smooth=False)
        data = icon_image(to_indices(rows, PALETTE256), and_mask(rows), 8, PALETTE256)
        images.append((s, s, 8, data))
    for s in (48, 32, 16):
        rows = keys_picture(s, smooth=True)
        images.append((s, s, 32, icon_image(rows, and_mask(rows), 32)))
        pngs[s] = rows
    write('lupe.ico', icon_file(images))
    for s in (16, 32, 48, 64):
        write('icons/%d/lupe.png' % s, png_file(pngs[s]))


def main():
    draw_magnifier_bmp()
    draw_arrow_ico()
    draw_pin_bmp()
    draw_cursor()
    draw_lupe_icon()


if __name__ == '__main__':
    main()
