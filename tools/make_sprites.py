#!/usr/bin/env python3
"""Draws every sprite of the game into assets/sprites/.

Standard library only. Shapes are signed-distance functions in design
pixels (x right, y down, pixel centres at +0.5), drawn at any number of
output pixels per design pixel (the game's sprites at the size a 3x phone
shows them, see WORLD_SCALE and UI_SCALE); each pixel near an edge
is supersampled 4x4, pixels farther than a pixel from any edge take their
coverage from the centre sample. Colours are composited premultiplied and
written as straight-alpha RGBA PNGs; the colour of fully transparent pixels is
bled in from their neighbours so that linear filtering shows no dark fringe.

Side files "name.png.json" give nine-slice borders in the sprite's pixels
[left, bottom, right, top] and, where it differs from 100, pixelsPerUnit
(a canvas sprite drawn at 2 pixels per design pixel says 200).

The application icon (the launcher's, not the game's) goes to
dist/icons/hicolor/NxN/apps/ninefold.png in every size of APP_ICON_SIZES.

Output is deterministic. Usage:
    tools/make_sprites.py [--sheet /tmp/sprites_sheet.png]
"""
import argparse
import json
import math
import pathlib
import struct
import zlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "assets" / "sprites"
ICON_OUT = ROOT / "dist" / "icons" / "hicolor"
APP_ICON_SIZES = (16, 24, 32, 48, 64, 128, 256, 512)

TAU = 2 * math.pi
SS = 4                      # supersamples per axis
SS_OFF = [(i + 0.5) / SS - 0.5 for i in range(SS)]
EDGE = 0.75                 # beyond this distance from an edge a pixel is plain in or out


# ---------------------------------------------------------------------------
# Colour helpers (sRGB components 0..1)

def hexc(s, a=1.0):
    s = s.lstrip("#")
    return (int(s[0:2], 16) / 255, int(s[2:4], 16) / 255, int(s[4:6], 16) / 255, a)


def mix(c1, c2, t):
    return tuple(c1[i] + (c2[i] - c1[i]) * t for i in range(4))


def with_alpha(c, a):
    return (c[0], c[1], c[2], a)


def clamp01(v):
    return 0.0 if v < 0 else 1.0 if v > 1 else v


def smooth(t):
    t = clamp01(t)
    return t * t * (3 - 2 * t)


# ---------------------------------------------------------------------------
# Shapes: an SDF `f(x, y)` (negative inside) and a bounding box it is
# confined to (x0, y0, x1, y1). Unions and intersections of exact SDFs give
# values whose magnitude never exceeds the true distance, which is all the
# plain-pixel shortcut needs.

class Shape:
    __slots__ = ("f", "box")

    def __init__(self, f, box):
        self.f = f
        self.box = box

    def __or__(self, o):
        return union(self, o)

    def __and__(self, o):
        return intersect(self, o)

    def __sub__(self, o):
        return subtract(self, o)


INF_BOX = (-1e9, -1e9, 1e9, 1e9)


def _box_union(a, b):
    return (min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3]))


def _box_inter(a, b):
    return (max(a[0], b[0]), max(a[1], b[1]), min(a[2], b[2]), min(a[3], b[3]))


def _grow(box, r):
    return (box[0] - r, box[1] - r, box[2] + r, box[3] + r)


def round_box(x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hw, hh = (x1 - x0) / 2, (y1 - y0) / 2
    r = min(r, hw, hh)
    ax, ay = hw - r, hh - r

    def f(x, y):
        qx = abs(x - cx) - ax
        qy = abs(y - cy) - ay
        if qx > 0 and qy > 0:
            return math.sqrt(qx * qx + qy * qy) - r
        return (qx if qx > qy else qy) - r
    return Shape(f, (x0, y0, x1, y1))


def rect(x0, y0, x1, y1):
    return round_box(x0, y0, x1, y1, 0)


def circle(cx, cy, r):
    def f(x, y):
        dx, dy = x - cx, y - cy
        return math.sqrt(dx * dx + dy * dy) - r
    return Shape(f, (cx - r, cy - r, cx + r, cy + r))


def ellipse(cx, cy, rx, ry, angle=0.0):
    """Rotated ellipse; the distance is a lower bound (scaled by the minor axis)."""
    ca, sa = math.cos(angle), math.sin(angle)
    m = min(rx, ry)
    R = max(rx, ry)

    def f(x, y):
        dx, dy = x - cx, y - cy
        u = (dx * ca + dy * sa) / rx
        v = (-dx * sa + dy * ca) / ry
        return (math.sqrt(u * u + v * v) - 1) * m
    return Shape(f, (cx - R, cy - R, cx + R, cy + R))


def capsule(ax, ay, bx, by, r):
    ex, ey = bx - ax, by - ay
    ee = ex * ex + ey * ey or 1e-12

    def f(x, y):
        wx, wy = x - ax, y - ay
        t = (wx * ex + wy * ey) / ee
        t = 0.0 if t < 0 else 1.0 if t > 1 else t
        dx, dy = wx - ex * t, wy - ey * t
        return math.sqrt(dx * dx + dy * dy) - r
    return Shape(f, (min(ax, bx) - r, min(ay, by) - r, max(ax, bx) + r, max(ay, by) + r))


def arc(cx, cy, R, a0, a1, r):
    """Stroke of half-width r along the circle of radius R from angle a0 to a1
    (radians, counter-clockwise as seen on screen, 0 = right, pi/2 = up)."""
    span = (a1 - a0) % TAU
    if span == 0:
        span = TAU
    p0 = (cx + R * math.cos(a0), cy - R * math.sin(a0))
    p1 = (cx + R * math.cos(a1), cy - R * math.sin(a1))

    def f(x, y):
        dx, dy = x - cx, cy - y
        t = (math.atan2(dy, dx) - a0) % TAU
        if t <= span:
            return abs(math.sqrt(dx * dx + dy * dy) - R) - r
        d0 = math.hypot(x - p0[0], y - p0[1])
        d1 = math.hypot(x - p1[0], y - p1[1])
        return (d0 if d0 < d1 else d1) - r
    return Shape(f, (cx - R - r, cy - R - r, cx + R + r, cy + R + r))


def polygon(pts):
    n = len(pts)
    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]
    edges = []
    for i in range(n):
        j = i - 1
        vix, viy = pts[i]
        ex, ey = pts[j][0] - vix, pts[j][1] - viy
        edges.append((vix, viy, ex, ey, ex * ex + ey * ey or 1e-12, pts[j][1]))

    def f(x, y):
        d = (x - xs[0]) ** 2 + (y - ys[0]) ** 2
        s = 1.0
        for vix, viy, ex, ey, ee, vjy in edges:
            wx, wy = x - vix, y - viy
            t = (wx * ex + wy * ey) / ee
            t = 0.0 if t < 0 else 1.0 if t > 1 else t
            bx, by = wx - ex * t, wy - ey * t
            bb = bx * bx + by * by
            if bb < d:
                d = bb
            c1 = y >= viy
            c2 = y < vjy
            c3 = ex * wy > ey * wx
            if (c1 and c2 and c3) or (not c1 and not c2 and not c3):
                s = -s
        return s * math.sqrt(d)
    return Shape(f, (min(xs), min(ys), max(xs), max(ys)))


def union(*shapes):
    fs = [s.f for s in shapes]
    box = shapes[0].box
    for s in shapes[1:]:
        box = _box_union(box, s.box)
    if len(fs) == 2:
        fa, fb = fs

        def f(x, y):
            a = fa(x, y)
            b = fb(x, y)
            return a if a < b else b
    else:
        def f(x, y):
            return min(g(x, y) for g in fs)
    return Shape(f, box)


def intersect(a, b):
    fa, fb = a.f, b.f

    def f(x, y):
        u = fa(x, y)
        v = fb(x, y)
        return u if u > v else v
    return Shape(f, _box_inter(a.box, b.box))


def subtract(a, b):
    fa, fb = a.f, b.f

    def f(x, y):
        u = fa(x, y)
        v = -fb(x, y)
        return u if u > v else v
    return Shape(f, a.box)


def offset(s, r):
    """Grown by r (shrunk for r < 0)."""
    g = s.f
    return Shape(lambda x, y: g(x, y) - r, _grow(s.box, r) if r > 0 else s.box)


def ring(s, w):
    """The band of half-width w around the outline of s."""
    g = s.f
    return Shape(lambda x, y: abs(g(x, y)) - w, _grow(s.box, w))


def moved(s, dx, dy):
    g = s.f
    b = s.box
    return Shape(lambda x, y: g(x - dx, y - dy), (b[0] + dx, b[1] + dy, b[2] + dx, b[3] + dy))


def rotated(s, angle, cx, cy):
    """Rotated by angle (radians, counter-clockwise on screen) about (cx, cy)."""
    g = s.f
    ca, sa = math.cos(angle), math.sin(angle)

    def f(x, y):
        dx, dy = x - cx, y - cy
        # inverse rotation; screen y is down, so CCW on screen is CW in (x, y)
        return g(cx + dx * ca - dy * sa, cy + dx * sa + dy * ca)
    b = s.box
    corners = [(b[0], b[1]), (b[2], b[1]), (b[0], b[3]), (b[2], b[3])]
    rx = [cx + (px - cx) * ca + (py - cy) * sa for px, py in corners]
    ry = [cy - (px - cx) * sa + (py - cy) * ca for px, py in corners]
    return Shape(f, (min(rx), min(ry), max(rx), max(ry)))


def vgrad(y0, c0, y1, c1, ease=None):
    def p(x, y):
        t = clamp01((y - y0) / (y1 - y0))
        if ease:
            t = ease(t)
        return mix(c0, c1, t)
    return p


def radial(cx, cy, r, c0, c1, ease=None):
    def p(x, y):
        t = clamp01(math.hypot(x - cx, y - cy) / r)
        if ease:
            t = ease(t)
        return mix(c0, c1, t)
    return p


# ---------------------------------------------------------------------------
# Canvas

class Canvas:
    """A picture whose shapes are given in design units; `scale` pixels per
    unit, so one drawing serves at any size (w and h are the pixel size)."""
    def __init__(self, w, h, bg=None, scale=1):
        self.k = scale
        w, h = int(round(w * scale)), int(round(h * scale))
        self.w, self.h = w, h
        n = w * h
        if bg is None:
            self.r = [0.0] * n
            self.g = [0.0] * n
            self.b = [0.0] * n
            self.a = [0.0] * n
        else:
            self.r = [bg[0] * bg[3]] * n
            self.g = [bg[1] * bg[3]] * n
            self.b = [bg[2] * bg[3]] * n
            self.a = [bg[3]] * n

    # mode "over": normal painting; "atop": paint only where something is
    # already drawn, keeping its alpha; "erase": cut away.
    def fill(self, shape, paint, soft=0.0, mode="over", opacity=1.0):
        f = shape.f
        ks = self.k
        soft *= ks  # in pixels from here on, as are distances
        pad = soft + 1
        bx0, by0, bx1, by1 = shape.box
        x0 = max(0, int(math.floor(bx0 * ks - pad)))
        y0 = max(0, int(math.floor(by0 * ks - pad)))
        x1 = min(self.w, int(math.ceil(bx1 * ks + pad)))
        y1 = min(self.h, int(math.ceil(by1 * ks + pad)))
        const = not callable(paint)
        if const:
            pr, pg, pb, pa = paint
            pa *= opacity
        R, G, B, A = self.r, self.g, self.b, self.a
        w = self.w
        offs = [o / ks for o in SS_OFF]
        for py in range(y0, y1):
            cy = (py + 0.5) / ks
            row = py * w
            for px in range(x0, x1):
                cx = (px + 0.5) / ks
                d = f(cx, cy) * ks
                if soft > 0:
                    if d >= soft * 0.5:
                        continue
                    cov = smooth(0.5 - d / soft)
                else:
                    if d >= EDGE:
                        continue
                    if d <= -EDGE:
                        cov = 1.0
                    else:
                        hits = 0
                        for oy in offs:
                            for ox in offs:
                                if f(cx + ox, cy + oy) < 0:
                                    hits += 1
                        if hits == 0:
                            continue
                        cov = hits / (SS * SS)
                if not const:
                    pr, pg, pb, pa = paint(cx, cy)
                    pa *= opacity
                sa = cov * pa
                if sa <= 0:
                    continue
                i = row + px
                if mode == "over":
                    k = 1 - sa
                    R[i] = pr * sa + R[i] * k
                    G[i] = pg * sa + G[i] * k
                    B[i] = pb * sa + B[i] * k
                    A[i] = sa + A[i] * k
                elif mode == "atop":
                    da = A[i]
                    if da <= 0:
                        continue
                    k = 1 - sa
                    R[i] = pr * sa * da + R[i] * k
                    G[i] = pg * sa * da + G[i] * k
                    B[i] = pb * sa * da + B[i] * k
                elif mode == "erase":
                    k = 1 - sa
                    R[i] *= k
                    G[i] *= k
                    B[i] *= k
                    A[i] *= k

    def blit(self, src, ox, oy, tint=(1, 1, 1, 1)):
        """Composite another canvas at integer offset, multiplied by tint."""
        tr, tg, tb, ta = tint
        for sy in range(src.h):
            dy = oy + sy
            if dy < 0 or dy >= self.h:
                continue
            for sx in range(src.w):
                dx = ox + sx
                if dx < 0 or dx >= self.w:
                    continue
                j = sy * src.w + sx
                sa = src.a[j] * ta
                if sa <= 0:
                    continue
                i = dy * self.w + dx
                k = 1 - sa
                self.r[i] = src.r[j] * tr * ta + self.r[i] * k
                self.g[i] = src.g[j] * tg * ta + self.g[i] * k
                self.b[i] = src.b[j] * tb * ta + self.b[i] * k
                self.a[i] = sa + self.a[i] * k

    def to_rgba(self, bleed=True):
        n = self.w * self.h
        out = bytearray(n * 4)
        R, G, B, A = self.r, self.g, self.b, self.a
        cr = [0.0] * n
        cg = [0.0] * n
        cb = [0.0] * n
        empty = []
        for i in range(n):
            a = A[i]
            if a > 1e-6:
                cr[i], cg[i], cb[i] = R[i] / a, G[i] / a, B[i] / a
            else:
                empty.append(i)
        if bleed and empty and len(empty) < n:
            self._bleed(cr, cg, cb, empty)
        for i in range(n):
            a = A[i]
            j = i * 4
            out[j] = _byte(cr[i])
            out[j + 1] = _byte(cg[i])
            out[j + 2] = _byte(cb[i])
            out[j + 3] = _byte(a)
        return bytes(out)

    def _bleed(self, cr, cg, cb, empty):
        w, h = self.w, self.h
        filled = bytearray(w * h)
        for i in range(w * h):
            filled[i] = 1
        for i in empty:
            filled[i] = 0
        todo = empty
        for _ in range(6):
            nxt = []
            done = []
            for i in todo:
                x, y = i % w, i // w
                sr = sg = sb = 0.0
                c = 0
                for nx, ny in ((x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1)):
                    if 0 <= nx < w and 0 <= ny < h:
                        j = ny * w + nx
                        if filled[j]:
                            sr += cr[j]
                            sg += cg[j]
                            sb += cb[j]
                            c += 1
                if c:
                    done.append((i, sr / c, sg / c, sb / c))
                else:
                    nxt.append(i)
            for i, r, g, b in done:
                cr[i], cg[i], cb[i] = r, g, b
                filled[i] = 1
            todo = nxt
            if not todo:
                break
        if todo:
            n = 0
            sr = sg = sb = 0.0
            for i in range(w * h):
                if filled[i]:
                    sr += cr[i]
                    sg += cg[i]
                    sb += cb[i]
                    n += 1
            if n:
                for i in todo:
                    cr[i], cg[i], cb[i] = sr / n, sg / n, sb / n


def _byte(v):
    v = int(v * 255 + 0.5)
    return 0 if v < 0 else 255 if v > 255 else v


def write_png(path, w, h, rgba):
    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    stride = w * 4
    raw = bytearray()
    prev = bytes(stride)
    for y in range(h):
        line = rgba[y * stride:(y + 1) * stride]
        # Filter "up" compresses the smooth gradients better than none.
        raw.append(2)
        raw.extend(bytes((line[i] - prev[i]) & 0xFF for i in range(stride)))
        prev = line
    data = (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


# ---------------------------------------------------------------------------
# Palette

CORAL = hexc("#FF6B6B")
AMBER = hexc("#FFC145")
TEAL = hexc("#2EC4B6")
VIOLET = hexc("#7B61FF")
GREY = hexc("#D5DAE3")
BLOCK_COLOURS = [GREY, CORAL, AMBER, TEAL, VIOLET]
# Bottom-edge shades, picked per colour so each stays rich rather than muddy.
BLOCK_EDGES = [hexc("#A3AABA"), hexc("#D94A57"), hexc("#E39A1E"), hexc("#1E9A8F"), hexc("#5A41D6")]

# The colour-blind palette (a setting): four colours that stay apart under
# protanopia, deuteranopia and tritanopia and against both cell shades
# (tools/check-palette measures it), each block also carrying a mark of its
# own: a dot, a ring, a bar, a cross.
COLOUR_BLIND_COLOURS = [GREY, hexc("#D55E00"), hexc("#F0E442"), hexc("#2EC4B6"), hexc("#7B61FF")]
COLOUR_BLIND_EDGES = [hexc("#A3AABA"), hexc("#A84A00"), hexc("#C4B82E"), hexc("#1E9A8F"), hexc("#5A41D6")]

BOARD = hexc("#1E2433")
BOARD_RIM = hexc("#353F58")
CELL_A = hexc("#37425C")
CELL_B = hexc("#272E46")
PANEL = hexc("#252D40")
PANEL_RIM = hexc("#3E4A68")
WHITE = (1.0, 1.0, 1.0, 1.0)
INK = hexc("#151A26")


# ---------------------------------------------------------------------------
# Sprites

def draw_block(c, x0, y0, size, face, edge, radius=None):
    """A rounded block filling [x0, x0+size]^2 with a darker bottom lip and a
    soft gloss on its top half."""
    s = size
    r = radius if radius is not None else s * 0.2
    lip = max(2.0, s * 0.09)
    x1, y1 = x0 + s, y0 + s
    body = round_box(x0, y0, x1, y1, r)
    c.fill(body, edge)
    top = round_box(x0, y0, x1, y1 - lip, r)
    light = mix(face, WHITE, 0.10)
    c.fill(top, vgrad(y0, light, y1 - lip, face))
    # Gloss: a soft pale band over the upper part of the face.
    m = s * 0.11
    gloss = round_box(x0 + m, y0 + s * 0.07, x1 - m, y0 + s * 0.40, r * 0.65)
    c.fill(gloss, vgrad(y0 + s * 0.07, with_alpha(WHITE, 0.34), y0 + s * 0.40, with_alpha(WHITE, 0.0),
                        ease=lambda t: t ** 0.8),
           soft=max(1.5, s * 0.05), mode="atop")
    # A small glint at the upper left corner gives the block its shine.
    g = s * 0.085
    glint = capsule(x0 + s * 0.20, y0 + s * 0.17, x0 + s * 0.34, y0 + s * 0.17, g * 0.55)
    c.fill(glint, with_alpha(WHITE, 0.55), mode="atop")


def make_block(i, k=1):
    c = Canvas(50, 50, scale=k)
    draw_block(c, 0.5, 0.5, 49, BLOCK_COLOURS[i], BLOCK_EDGES[i], radius=10)
    return c


def block_mark(i):
    """Colour i's mark on a 50-unit block, centred on its face."""
    cx, cy = 25, 23
    if i == 1:
        return circle(cx, cy, 6.5)
    if i == 2:
        return ring(circle(cx, cy, 8), 2.6)
    if i == 3:
        return round_box(cx - 11, cy - 3.2, cx + 11, cy + 3.2, 3)
    return capsule(cx - 8, cy - 8, cx + 8, cy + 8, 2.9) | capsule(cx - 8, cy + 8, cx + 8, cy - 8, 2.9)


def make_colour_blind_block(i, k=1):
    c = Canvas(50, 50, scale=k)
    draw_block(c, 0.5, 0.5, 49, COLOUR_BLIND_COLOURS[i], COLOUR_BLIND_EDGES[i], radius=10)
    c.fill(block_mark(i), with_alpha(INK, 0.78), soft=0.8)
    return c


def make_cell(colour, k=1):
    c = Canvas(60, 60, scale=k)
    cell = round_box(2, 2, 58, 58, 8)
    c.fill(cell, colour)
    # A faint inner shadow along the top edge makes an empty cell read as a slot.
    c.fill(cell - moved(cell, 0, 2.5), with_alpha(INK, 0.35), mode="atop")
    c.fill(cell - moved(cell, 0, -1.5), with_alpha(WHITE, 0.05), mode="atop")
    return c


def make_lit(k=1):
    """A square of a group the dragged piece would complete, drawn over the
    board's cell and block: a bright rim in the gap around the block with a
    warm glow, and a clear middle, so the block keeps its own colour and an
    empty cell of either shade shows the rim."""
    c = Canvas(60, 60, scale=k)
    edge = round_box(3.5, 3.5, 56.5, 56.5, 9)
    c.fill(ring(edge, 3.2), with_alpha(hexc("#FFD36B"), 0.55), soft=4)
    c.fill(ring(edge, 1.6), with_alpha(hexc("#FFF7DF"), 0.95))
    c.fill(offset(edge, -1.6), with_alpha(hexc("#FFF1C4"), 0.10))
    return c


def make_board(k=1):
    c = Canvas(560, 560, scale=k)
    outer = round_box(0, 0, 560, 560, 26)
    c.fill(outer, BOARD_RIM)
    c.fill(offset(outer, -2), BOARD)
    return c


def make_backdrop(k=1):
    c = Canvas(64, 64, scale=k)
    c.fill(round_box(0, 0, 64, 64, 18), with_alpha(WHITE, 0.06))
    return c


def make_particle(k=1):
    c = Canvas(32, 32, scale=k)
    c.fill(circle(16, 16, 16), radial(16, 16, 16, WHITE, with_alpha(WHITE, 0.0),
                                      ease=lambda t: 1 - (1 - t) ** 1.7))
    return c


# --- digits ----------------------------------------------------------------

DIGIT_W, DIGIT_H = 44, 64
STROKE = 5.0          # half-width of a digit stroke


def digit_shape(d):
    """Centre-line strokes of a digit in a 44x64 cell (glyph box x 10.5..33.5,
    y 11.5..52.5), widened by STROKE."""
    L, R, T, B = 10.5, 33.5, 11.5, 52.5
    cx = (L + R) / 2
    w = STROKE
    deg = math.radians
    if d == 0:
        rx = (R - L) / 2
        return ring(capsule(cx, T + rx, cx, B - rx, rx), w)
    if d == 1:
        x = cx + 2.5
        return (capsule(x, T, x, B, w)
                | capsule(x, T, x - 9.5, T + 7.5, w)
                | capsule(L + 2, B, R - 1, B, w))
    if d == 2:
        r = (R - L) / 2
        cy = T + r
        a_end = deg(-38)
        ex, ey = cx + r * math.cos(a_end), cy - r * math.sin(a_end)
        return (arc(cx, cy, r, a_end, deg(165), w)
                | capsule(ex, ey, L + 0.5, B, w)
                | capsule(L + 0.5, B, R + 0.5, B, w))
    if d == 3:
        r1, r2 = 9.8, 11.0
        c1, c2 = T + r1, B - r2
        return (arc(cx, c1, r1, deg(-90), deg(155), w)
                | arc(cx, c2, r2, deg(-150), deg(90), w)
                | capsule(cx - 3, c1 + r1, cx, c1 + r1, w))
    if d == 4:
        # Open-topped: stays legible at bold weights where a closed 4 clogs.
        x = R - 5
        yb = B - 12.5
        return (capsule(x, T + 4, x, B, w)
                | capsule(L + 4, T, L, yb, w)
                | capsule(L, yb, R + 1, yb, w))
    if d == 5:
        r = 11.4
        cy = B - r
        top_x = L + 1.5
        a0 = deg(140)
        sx, sy = cx + r * math.cos(a0), cy - r * math.sin(a0)
        return (capsule(R, T, top_x, T, w)
                | capsule(top_x, T, top_x - 0.5, sy, w)
                | capsule(top_x - 0.5, sy, sx, sy, w) & rect(0, 0, sx + 0.1, 64)
                | arc(cx, cy, r, deg(-145), a0, w))
    if d == 6:
        r = 11.0
        cy = B - r
        return (ring(capsule(cx - 0.5, cy, cx + 0.5, cy, r), w)
                | capsule(cx - r, cy, cx - r, T + r + 1, w)
                | arc(cx + 1.5, T + r + 1, r + 1.5, deg(28), deg(180), w))
    if d == 7:
        return (capsule(L, T, R, T, w)
                | capsule(R, T, cx - 3, B, w))
    if d == 8:
        # Loops a little wider than tall so their counters stay open.
        r1, r2 = 9.4, 11.1
        return (ring(capsule(cx - 1.2, T + r1, cx + 1.2, T + r1, r1), w)
                | ring(capsule(cx - 1.0, B - r2, cx + 1.0, B - r2, r2), w))
    if d == 9:
        return rotated(digit_shape(6), math.pi, DIGIT_W / 2, DIGIT_H / 2)
    raise ValueError(d)


def circle_ring(cx, cy, r, w):
    return ring(circle(cx, cy, r), w)


def draw_digit(c, d, ox=0.0, oy=0.0):
    glyph = moved(digit_shape(d), ox, oy)
    # Soft drop shadow, then the dark outline, then the white face.
    c.fill(moved(offset(glyph, 2.0), 0, 2.2), with_alpha(INK, 0.45), soft=2.5)
    c.fill(offset(glyph, 2.6), with_alpha(INK, 0.88))
    c.fill(glyph, vgrad(oy + 10, WHITE, oy + 54, hexc("#E9ECF4")))


def make_digit(d, k=1):
    c = Canvas(DIGIT_W, DIGIT_H, scale=k)
    draw_digit(c, d)
    return c


# --- combo badge -------------------------------------------------------------

COMBO_W, COMBO_H = 310, 110
# Where the game places the digits: two 44x64 cells side by side.
COMBO_DIGITS_X = 212
COMBO_DIGITS_Y = 23
# The word on the badge, in rounded strokes like the digits.
LETTER_H = 30.0
LETTER_STROKE = 4.2


def letter_shape(ch, x0, top):
    """Centre-line strokes of a capital of the badge's word, its box starting
    at x0 and `top`, LETTER_H high; returns (shape, advance)."""
    w = LETTER_STROKE
    h = LETTER_H - 2 * w
    t, b = top + w, top + w + h
    deg = math.radians
    if ch == "O":
        r = h / 2
        return ring(capsule(x0 + w + r, t + r, x0 + w + r, t + r, r), w), 2 * (r + w)
    if ch == "C":
        r = h / 2
        return arc(x0 + w + r, t + r, r, deg(40), deg(320), w), 2 * (r + w) - 2
    if ch == "M":
        wd = h * 1.05
        l, rr = x0 + w, x0 + w + wd
        mid = (l + rr) / 2
        return (capsule(l, b, l, t, w) | capsule(l, t, mid, t + h * 0.62, w)
                | capsule(mid, t + h * 0.62, rr, t, w) | capsule(rr, t, rr, b, w)), wd + 2 * w
    if ch == "B":
        l = x0 + w
        r1, r2 = h * 0.24, h * 0.27
        mid = t + 2 * r1
        return (capsule(l, t, l, b, w) | capsule(l, t, l + h * 0.2, t, w) | capsule(l, mid, l + h * 0.22, mid, w)
                | capsule(l, b, l + h * 0.2, b, w)
                | arc(l + h * 0.2, t + r1, r1, deg(-90), deg(90), w)
                | arc(l + h * 0.22, b - r2, r2, deg(-90), deg(90), w)), h * 0.2 + r2 + 2 * w + 2
    raise ValueError(ch)


def word_shape(word, x0, top, spacing):
    shape, x = None, x0
    for ch in word:
        glyph, advance = letter_shape(ch, x, top)
        shape = glyph if shape is None else shape | glyph
        x += advance + spacing
    return shape, x - spacing


def star(cx, cy, ro, ri, n=5, rot=math.pi / 2):
    pts = []
    for k in range(n * 2):
        a = rot + k * math.pi / n
        rr = ro if k % 2 == 0 else ri
        pts.append((cx + rr * math.cos(a), cy - rr * math.sin(a)))
    return polygon(pts)


def make_combo(k=1):
    c = Canvas(COMBO_W, COMBO_H, scale=k)
    top_c = hexc("#FFB547")
    bot_c = hexc("#FF6B6B")
    edge = hexc("#D9485A")
    # Soft shadow under the badge so it lifts off the board.
    c.fill(round_box(6, 12, COMBO_W - 6, 106, 40), with_alpha(INK, 0.45), soft=8)
    body = round_box(4, 6, COMBO_W - 4, 100, 40)
    c.fill(body, edge)
    face = round_box(4, 6, COMBO_W - 4, 93, 40)
    c.fill(face, vgrad(8, top_c, 93, bot_c))
    # A thin light rim along the upper edge only; along the lip it would read as a seam.
    c.fill(ring(offset(face, -1.2), 1.2), vgrad(6, with_alpha(WHITE, 0.35), 60, with_alpha(WHITE, 0.0)),
           mode="atop")
    gloss = round_box(16, 11, COMBO_W - 16, 44, 22)
    c.fill(gloss, vgrad(11, with_alpha(WHITE, 0.36), 46, with_alpha(WHITE, 0.03)), soft=2, mode="atop")
    # The word at the left, so the number reads as a combo count.
    word, right = word_shape("COMBO", 20, 55 - LETTER_H / 2 - 3, 5)
    c.fill(moved(offset(word, 1.6), 0, 2.0), with_alpha(INK, 0.4), soft=2)
    c.fill(offset(word, 2.0), with_alpha(hexc("#B8323F"), 0.85))
    c.fill(word, vgrad(20, WHITE, 60, hexc("#FFF1C9")))
    # The multiplier sign just left of the digit area.
    xc, yc, a = 198, 56, 6.5
    mul = capsule(xc - a, yc - a, xc + a, yc + a, 3.6) | capsule(xc - a, yc + a, xc + a, yc - a, 3.6)
    c.fill(moved(offset(mul, 1.8), 0, 1.6), with_alpha(INK, 0.35), soft=2)
    c.fill(offset(mul, 2.2), with_alpha(INK, 0.85))
    c.fill(mul, WHITE)
    return c


# --- UI ----------------------------------------------------------------------

def make_button(k=1):
    c = Canvas(120, 120, scale=k)
    base = round_box(1, 1, 119, 119, 48)
    c.fill(base, hexc("#C9CED8"))
    face = round_box(1, 1, 119, 112, 48)
    c.fill(face, vgrad(1, WHITE, 112, hexc("#F1F3F7")))
    gloss = round_box(10, 6, 110, 40, 26)
    c.fill(gloss, vgrad(6, with_alpha(WHITE, 0.5), 44, with_alpha(WHITE, 0.0)), soft=2, mode="atop")
    return c


def make_focus_ring(k=1):
    """The keyboard's focus ring: a white band (tinted where it is drawn) with
    a dark halo on both sides, so it reads on light buttons and dark panels."""
    c = Canvas(128, 128, scale=k)
    shape = round_box(12, 12, 116, 116, 44)
    c.fill(ring(shape, 6.5), with_alpha(INK, 0.55), soft=1.5)
    c.fill(ring(shape, 3.5), WHITE, soft=1.0)
    return c


def make_panel(k=1):
    c = Canvas(160, 160, scale=k)
    outer = round_box(0, 0, 160, 160, 34)
    c.fill(outer, PANEL_RIM)
    inner = offset(outer, -3)
    c.fill(inner, vgrad(3, hexc("#2A3349"), 157, PANEL))
    return c


# Track and fill share one outline so the fill sits exactly in the track.
# Nine-slice rows 17..20 are plain: the corners end at 16, the fill's lip
# starts its curve at 21.
BAR_W, BAR_H, BAR_R, BAR_LIP = 64, 40, 16, 3
BAR_BORDER = [18, 20, 18, 17]


def make_bar_bg(k=1):
    c = Canvas(BAR_W, BAR_H, scale=k)
    shape = round_box(0, 0, BAR_W, BAR_H, BAR_R)
    c.fill(shape, hexc("#141925"))
    c.fill(shape - moved(shape, 0, 3), with_alpha(hexc("#000000"), 0.35), mode="atop")
    c.fill(shape - moved(shape, 0, -1.5), with_alpha(WHITE, 0.08), mode="atop")
    c.fill(ring(offset(shape, -0.75), 0.75), with_alpha(WHITE, 0.07), mode="atop")
    return c


def make_bar_fill(k=1):
    c = Canvas(BAR_W, BAR_H, scale=k)
    c.fill(round_box(0, 0, BAR_W, BAR_H, BAR_R), hexc("#D2D7E1"))
    c.fill(round_box(0, 0, BAR_W, BAR_H - BAR_LIP, BAR_R), WHITE)
    c.fill(round_box(8, 4, BAR_W - 8, 13, 4.5), with_alpha(WHITE, 0.6), soft=2, mode="atop")
    return c


def make_toggle_bg(k=1):
    c = Canvas(120, 64, scale=k)
    shape = round_box(0, 0, 120, 64, 32)
    c.fill(shape, WHITE)
    # Inner shade along the top: the track reads as a groove the knob runs in.
    c.fill(shape - moved(shape, 0, 4), with_alpha(hexc("#000000"), 0.16), soft=1.5, mode="atop")
    return c


def make_toggle_knob(k=1):
    c = Canvas(56, 56, scale=k)
    c.fill(circle(28, 29.5, 25.5), with_alpha(INK, 0.35), soft=3)
    c.fill(circle(28, 27, 25), hexc("#D9DDE6"))
    c.fill(circle(28, 25.8, 23.8), vgrad(2, WHITE, 50, hexc("#F3F5F9")))
    return c


# --- icons (96x96, white) ------------------------------------------------------

ICON = 96
ISTROKE = 5.5   # half-width of icon strokes


def icon_gear():
    cx = cy = 48
    teeth = []
    n = 8
    for k in range(n):
        a = k * TAU / n
        tooth = round_box(cx - 8.5, cy - 41, cx + 8.5, cy - 20, 4)
        teeth.append(rotated(tooth, a, cx, cy))
    body = circle(cx, cy, 29)
    for t in teeth:
        body = body | t
    return body - circle(cx, cy, 12)


def icon_music():
    # Two beamed eighth notes.
    w = 4.5
    h1 = ellipse(31, 68, 11.5, 8.5, math.radians(25))
    h2 = ellipse(67, 61, 11.5, 8.5, math.radians(25))
    s1 = capsule(40.5, 66, 40.5, 26, w)
    s2 = capsule(76.5, 59, 76.5, 19, w)
    beam = polygon([(36, 19), (81, 8), (81, 22), (36, 33)])
    return h1 | h2 | s1 | s2 | beam


def icon_sound():
    body = round_box(12, 36, 30, 60, 4)
    cone = offset(polygon([(24, 38), (48, 18), (48, 78), (24, 58)]), 2.5)
    w = 4.8
    waves = (arc(50, 48, 14, math.radians(-48), math.radians(48), w)
             | arc(50, 48, 28, math.radians(-50), math.radians(50), w))
    return body | cone | waves


def icon_home():
    roof = offset(polygon([(48, 12), (88, 48), (8, 48)]), 3)
    walls = round_box(20, 40, 76, 84, 6)
    chimney = round_box(62, 16, 74, 40, 2.5)
    house = roof | walls | chimney
    door = round_box(40, 58, 56, 90, 5)
    return house - door


def icon_replay():
    cx, cy, R = 48, 50, 27
    w = ISTROKE + 0.5
    head_a = math.radians(92)     # arrow end at the top
    tail_a = math.radians(28)     # open end at the upper right
    body = arc(cx, cy, R, head_a, tail_a, w)
    # Arrowhead at the top end, pointing clockwise (to the right).
    ex, ey = cx + R * math.cos(head_a), cy - R * math.sin(head_a)
    tx, ty = math.sin(head_a), math.cos(head_a)       # clockwise tangent on screen
    nx, ny = math.cos(head_a), -math.sin(head_a)      # outward normal on screen
    tip = (ex + tx * 13, ey + ty * 13)
    p1 = (ex + nx * 13 - tx * 5, ey + ny * 13 - ty * 5)
    p2 = (ex - nx * 13 - tx * 5, ey - ny * 13 - ty * 5)
    head = offset(polygon([tip, p1, p2]), 2.5)
    return body | head


def icon_close():
    w = ISTROKE + 1
    return capsule(24, 24, 72, 72, w) | capsule(24, 72, 72, 24, w)


def icon_play():
    return offset(polygon([(30, 16), (80, 48), (30, 80)]), 6) & rect(0, 0, 96, 96)


def icon_trophy():
    rim = round_box(22, 12, 74, 20, 3)
    bowl = intersect(circle(48, 20, 26), rect(22, 18, 74, 96))
    handles = (arc(26, 30, 10.5, math.radians(90), math.radians(300), 4.2)
               | arc(70, 30, 10.5, math.radians(-120), math.radians(90), 4.2))
    stem = round_box(43, 42, 53, 70, 1)
    base = round_box(28, 74, 68, 84, 3.5) | round_box(36, 66, 60, 76, 3)
    return rim | bowl | handles | stem | base


def icon_eye():
    outline = ellipse(48, 48, 40, 24)
    return ring(outline, 4.5) | circle(48, 48, 13)


def icon_vibrate():
    # A phone between two pairs of shake marks.
    body = ring(round_box(32, 14, 64, 82, 7), 4.5) | round_box(42, 70, 54, 75, 2.5)
    w = 3.6
    marks = (capsule(20, 32, 20, 64, w) | capsule(9, 38, 9, 58, w)
             | capsule(76, 32, 76, 64, w) | capsule(87, 38, 87, 58, w))
    return body | marks


ICONS = {
    "icon_settings": icon_gear,
    "icon_music": icon_music,
    "icon_sound": icon_sound,
    "icon_home": icon_home,
    "icon_replay": icon_replay,
    "icon_close": icon_close,
    "icon_play": icon_play,
    "icon_trophy": icon_trophy,
    "icon_eye": icon_eye,
    "icon_vibrate": icon_vibrate,
}


def make_icon(fn, k=1):
    c = Canvas(ICON, ICON, scale=k)
    c.fill(fn(), WHITE)
    return c


def make_title(k=1):
    c = Canvas(240, 240, scale=k)
    order = [[1, 2, 3], [4, 1, 2], [3, 4, 1]]
    size, gap = 72, 12
    for row in range(3):
        for col in range(3):
            k = order[row][col]
            x = col * (size + gap)
            y = row * (size + gap)
            draw_block(c, x + 0.5, y + 0.5, size - 1, BLOCK_COLOURS[k], BLOCK_EDGES[k], radius=15)
    return c


def make_app_icon(n):
    """The launcher icon: the title's 3x3 blocks on a rounded slate tile. At
    small sizes the blocks lose their gloss and lip, which would only blur."""
    c = Canvas(n, n)
    m = n / 32
    tile = round_box(m, m, n - m, n - m, n * 0.2)
    c.fill(tile, BOARD_RIM)
    c.fill(offset(tile, -max(1.0, n / 40)), BOARD)
    order = [[1, 2, 3], [4, 1, 2], [3, 4, 1]]
    pad, gap = n * 0.16, n * 0.045
    size = (n - 2 * pad - 2 * gap) / 3
    for row in range(3):
        for col in range(3):
            k = order[row][col]
            x = pad + col * (size + gap)
            y = pad + row * (size + gap)
            if n >= 48:
                draw_block(c, x, y, size, BLOCK_COLOURS[k], BLOCK_EDGES[k], radius=size * 0.2)
            else:
                c.fill(round_box(x, y, x + size, y + size, size * 0.25), BLOCK_COLOURS[k])
    return c


def save_app_icons():
    for n in APP_ICON_SIZES:
        folder = ICON_OUT / ("%dx%d" % (n, n)) / "apps"
        folder.mkdir(parents=True, exist_ok=True)
        c = make_app_icon(n)
        write_png(folder / "ninefold.png", c.w, c.h, c.to_rgba())
    # The window's own icon, which the game sets itself.
    (ROOT / "assets" / "icons").mkdir(parents=True, exist_ok=True)
    c = make_app_icon(64)
    write_png(ROOT / "assets" / "icons" / "ninefold.png", c.w, c.h, c.to_rgba())


def make_web_icon(size):
    """The home-screen icon of the browser build: the title's 3x3 blocks on
    the board's slate, filling the square (phones mask it to their shape, so
    everything that matters keeps inside the central safe circle)."""
    c = Canvas(size, size, bg=BOARD)
    order = [[1, 2, 3], [4, 1, 2], [3, 4, 1]]
    span = size * 0.56
    step = span / 3
    gap = step * 0.12
    x0 = (size - span) / 2
    for row in range(3):
        for col in range(3):
            k = order[row][col]
            draw_block(c, x0 + col * step + gap / 2, x0 + row * step + gap / 2, step - gap,
                       BLOCK_COLOURS[k], BLOCK_EDGES[k], radius=(step - gap) * 0.2)
    return c


WEB_ICON_SIZES = (192, 512)


def save_web_icons(folder):
    out = pathlib.Path(folder)
    out.mkdir(parents=True, exist_ok=True)
    for size in WEB_ICON_SIZES:
        c = make_web_icon(size)
        write_png(out / ("icon-%d.png" % size), c.w, c.h, c.to_rgba(bleed=False))


# ---------------------------------------------------------------------------
# Output

# Pixels per design pixel of the sprites the game loads. They are drawn at the
# largest size they are shown at on a phone of 390x844 points at pixel ratio
# 3 (1170x2532 pixels, where the camera shows 202 pixels per world unit and
# the canvas 1.625 pixels per canvas unit), so that nothing is ever enlarged:
# the world's sprites (blocks 0.5 units, cells 0.6, the board 5.56, the
# dragged piece's backdrop 0.7) at 2.25, the canvas's at 2.
WORLD_SCALE = 2.25
UI_SCALE = 2


def build(world=WORLD_SCALE, ui=UI_SCALE):
    """All sprites: name -> (canvas, side-file dict or None). Side-file
    borders are in the sprite's pixels; a canvas sprite drawn at `ui` pixels
    per design pixel says so by its pixelsPerUnit, so its borders keep their
    share of the box."""
    def sliced(border, scale, canvas=False):
        meta = {"border": [b * scale for b in border]}
        if canvas and scale != 1:
            meta["pixelsPerUnit"] = 100 * scale
        return meta

    def plain(scale, canvas=False):
        return {"pixelsPerUnit": 100 * scale} if canvas and scale != 1 else None

    s = {}
    for i in range(5):
        s["block%d" % i] = (make_block(i, world), None)
    for i in range(1, 5):
        s["block_cb%d" % i] = (make_colour_blind_block(i, world), None)
    s["cell_a"] = (make_cell(CELL_A, world), None)
    s["cell_b"] = (make_cell(CELL_B, world), None)
    s["board"] = (make_board(world), sliced([30, 30, 30, 30], world))
    s["lit"] = (make_lit(world), None)
    s["piece_backdrop"] = (make_backdrop(world), sliced([20, 20, 20, 20], world))
    s["combo_bg"] = (make_combo(world), None)
    for d in range(10):
        s["digit%d" % d] = (make_digit(d, world), None)
    s["particle"] = (make_particle(world), None)
    s["button_pill"] = (make_button(ui), sliced([52, 58, 52, 50], ui, True))
    s["panel"] = (make_panel(ui), sliced([40, 40, 40, 40], ui, True))
    s["focus_ring"] = (make_focus_ring(ui), sliced([60, 60, 60, 60], ui, True))
    s["bar_bg"] = (make_bar_bg(ui), sliced(BAR_BORDER, ui, True))
    s["bar_fill"] = (make_bar_fill(ui), sliced(BAR_BORDER, ui, True))
    s["toggle_bg"] = (make_toggle_bg(ui), plain(ui, True))
    s["toggle_knob"] = (make_toggle_knob(ui), plain(ui, True))
    for name, fn in ICONS.items():
        s[name] = (make_icon(fn, ui), plain(ui, True))
    s["title_blocks"] = (make_title(ui), plain(ui, True))
    return s


def save(sprites):
    OUT.mkdir(parents=True, exist_ok=True)
    for name, (c, meta) in sprites.items():
        write_png(OUT / (name + ".png"), c.w, c.h, c.to_rgba())
        side = OUT / (name + ".png.json")
        if meta:
            side.write_text(json.dumps(meta, sort_keys=True) + "\n")
        elif side.exists():
            side.unlink()


# --- review sheet ----------------------------------------------------------------

def nine_slice(sprites, name, w, h):
    """Nearest-sample nine-slice stretch of a sprite by its side file's border."""
    src = sprites[name][0]
    L, Bm, Rm, T = sprites[name][1]["border"]
    out = Canvas(w, h)

    def map_axis(v, size, lo, hi, n):
        if v < lo:
            return v
        if v >= n - hi:
            return size - (n - v)
        mid_src = size - lo - hi
        mid_dst = n - lo - hi
        return lo + int((v - lo) * mid_src / mid_dst)
    for y in range(h):
        sy = map_axis(y, src.h, T, Bm, h)
        for x in range(w):
            sx = map_axis(x, src.w, L, Rm, w)
            j = sy * src.w + sx
            i = y * w + x
            out.r[i], out.g[i], out.b[i], out.a[i] = src.r[j], src.g[j], src.b[j], src.a[j]
    return out


def write_sheet(sprites, path):
    W, H = 1560, 1480
    sheet = Canvas(W, H, bg=hexc("#141925"))
    # Left: a mock of the game screen at reference size / 1 (board and pieces).
    S = lambda n: sprites[n][0]
    bx, by = 20, 20
    sheet.blit(S("board"), bx, by)
    grid = [[0] * 9 for _ in range(9)]
    filled = {(8, c): 1 + c % 4 for c in range(9) if c != 4}
    filled.update({(7, 0): 2, (7, 1): 2, (6, 0): 3, (2, 5): 4, (2, 6): 4, (3, 6): 4, (4, 4): 1,
                   (5, 2): 3, (5, 3): 3, (7, 7): 1, (6, 7): 1, (0, 0): 0})
    hover = {(3, 3), (3, 4), (4, 3)}
    for r in range(9):
        for col in range(9):
            box = (r // 3 + col // 3) % 2
            cell = S("cell_a" if box == 0 else "cell_b")
            x, y = bx + 10 + col * 60, by + 10 + r * 60
            tint = (0.6, 0.6, 0.6, 1) if (r, col) in hover else (1, 1, 1, 1)
            sheet.blit(cell, x, y, tint)
            if (r, col) in filled:
                sheet.blit(S("block%d" % filled[(r, col)]), x + 5, y + 5)
    # Three resting pieces below the board, one dimmed.
    py = by + 600
    for k, (cells, colour, tint) in enumerate((
            ([(0, 0), (1, 0), (1, 1)], 4, (1, 1, 1, 1)),
            ([(0, 0), (0, 1), (0, 2)], 2, (0.6, 0.6, 0.6, 1)),
            ([(0, 0), (1, 0), (0, 1), (1, 1)], 3, (1, 1, 1, 1)))):
        px = bx + 10 + k * 190
        bd = nine_slice(sprites, "piece_backdrop", 170, 130)
        sheet.blit(bd, px, py)
        for (rr, cc) in cells:
            sheet.blit(S("block%d" % colour), px + 12 + cc * 52, py + 12 + rr * 52, tint)
    # Combo badge with "x12".
    cx, cy = bx + 20, py + 160
    sheet.blit(S("combo_bg"), cx, cy)
    sheet.blit(S("digit1"), cx + COMBO_DIGITS_X, cy + COMBO_DIGITS_Y)
    sheet.blit(S("digit2"), cx + COMBO_DIGITS_X + 44, cy + COMBO_DIGITS_Y)
    sheet.blit(S("combo_bg"), cx + 250, cy)
    sheet.blit(S("digit7"), cx + 250 + COMBO_DIGITS_X + 22, cy + COMBO_DIGITS_Y)
    # A home screen corner: the logo over a play button.
    hx, hy = bx + 60, cy + 150
    sheet.blit(S("title_blocks"), hx + 100, hy)
    sheet.blit(nine_slice(sprites, "button_pill", 440, 110), hx, hy + 270, (0.18, 0.77, 0.71, 1))
    sheet.blit(S("icon_play"), hx + 172, hy + 274)
    sheet.blit(S("icon_trophy"), hx + 10, hy + 400)
    sheet.blit(S("icon_settings"), hx + 334, hy + 400)
    # Particles on the board.
    for k in range(5):
        sheet.blit(S("particle"), bx + 300 + k * 24, by + 250 + (k % 2) * 20)

    # Right: UI mock (panel, buttons, bar, toggles) and every sprite at 1:1.
    ux, uy = 620, 20
    panel = nine_slice(sprites, "panel", 600, 420)
    sheet.blit(panel, ux, uy)
    for k, (tint, icon) in enumerate((((0.18, 0.77, 0.71, 1), "icon_play"),
                                      ((1.0, 0.42, 0.42, 1), "icon_home"),
                                      ((0.48, 0.38, 1.0, 1), "icon_replay"))):
        btn = nine_slice(sprites, "button_pill", 440, 110)
        sheet.blit(btn, ux + 80, uy + 30 + k * 125, tint)
        sheet.blit(S(icon), ux + 80 + 172, uy + 30 + k * 125 + 4)
    # Progress bar at 65 %.
    bar_bg = nine_slice(sprites, "bar_bg", 560, 40)
    bar_fill = nine_slice(sprites, "bar_fill", 364, 40)
    sheet.blit(bar_bg, ux + 20, uy + 450)
    sheet.blit(bar_fill, ux + 20, uy + 450, (1.0, 0.76, 0.27, 1))
    # Toggles, on and off.
    sheet.blit(S("toggle_bg"), ux + 20, uy + 510, (0.18, 0.77, 0.71, 1))
    sheet.blit(S("toggle_knob"), ux + 20 + 60, uy + 514)
    sheet.blit(S("toggle_bg"), ux + 160, uy + 510, (0.33, 0.37, 0.47, 1))
    sheet.blit(S("toggle_knob"), ux + 160 + 4, uy + 514)
    sheet.blit(S("icon_music"), ux + 300, uy + 494)
    sheet.blit(S("icon_sound"), ux + 400, uy + 494)
    sheet.blit(S("title_blocks"), ux + 20 + 560 - 240 + 140, uy + 440 + 160)

    # Every sprite at 1:1 in rows.
    x, y, rowh = ux, uy + 600, 0
    names = [n for n in sprites if n not in ("board", "title_blocks", "panel")]
    for n in names:
        c = S(n)
        if x + c.w > ux + 440 + 20 and x > ux:
            x = ux
            y += rowh + 12
            rowh = 0
        sheet.blit(c, x, y)
        x += c.w + 12
        rowh = max(rowh, c.h)
    # The digits again, large-ish on a mid background to judge legibility.
    y += rowh + 16
    for d in range(10):
        sheet.blit(S("digit%d" % d), ux + d * 48, y)
    write_png(pathlib.Path(path), W, H, sheet.to_rgba(bleed=False))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--sheet", help="also write a review contact sheet to this path")
    ap.add_argument("--web-icons", metavar="DIR",
                    help="write only the browser build's home-screen icons (icon-192.png, icon-512.png) to DIR")
    args = ap.parse_args()
    if args.web_icons:
        save_web_icons(args.web_icons)
        return
    save(build())
    save_app_icons()
    if args.sheet:
        # The sheet lays sprites out at their design size.
        write_sheet(build(1, 1), args.sheet)


if __name__ == "__main__":
    main()
