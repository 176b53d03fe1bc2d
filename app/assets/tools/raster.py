"""A small anti-aliased rasteriser and the PNG, GIF and JPEG writers the
artwork script uses. Standard library only; JPEG goes through netpbm's
pnmtojpeg (installed by scripts/setup).

Shapes are signed distance functions (negative inside, in pixels); the
coverage of a pixel is its distance clamped into one pixel around the edge.
Colours are (r, g, b, a) with channels 0..1, composed premultiplied.
"""
import math
import struct
import subprocess
import zlib


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def rgba(argb):
    """0xAARRGGBB → (r, g, b, a) in 0..1."""
    return (((argb >> 16) & 255) / 255.0, ((argb >> 8) & 255) / 255.0, (argb & 255) / 255.0,
            ((argb >> 24) & 255) / 255.0)


def ramp(stops, t):
    """Colour at t of a gradient given as [(position, colour), ...]."""
    t = clamp(t)
    if t <= stops[0][0]:
        return stops[0][1]
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        if t <= p1:
            return mix(c0, c1, (t - p0) / (p1 - p0) if p1 > p0 else 0.0)
    return stops[-1][1]


# ------------------------------------------------------------ distance functions

def sd_circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def sd_ring(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - width / 2


def sd_round_box(x0, y0, x1, y1, radius):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius

    def f(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - radius
    return f


def sd_segment(ax, ay, bx, by, width):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy or 1e-9

    def f(x, y):
        t = clamp(((x - ax) * dx + (y - ay) * dy) / length2)
        return math.hypot(x - ax - dx * t, y - ay - dy * t) - width / 2
    return f


def sd_polyline(points, width):
    segments = [sd_segment(*a, *b, width) for a, b in zip(points, points[1:])]
    return lambda x, y: min(s(x, y) for s in segments)


def sd_arc(cx, cy, r, width, start, sweep):
    """An arc of a circle (angles in radians, clockwise on screen from +x)."""
    end = start + sweep
    caps = [(cx + r * math.cos(a), cy + r * math.sin(a)) for a in (start, end)]

    def f(x, y):
        a = math.atan2(y - cy, x - cx)
        rel = (a - start) % (2 * math.pi)
        if rel <= sweep:
            return abs(math.hypot(x - cx, y - cy) - r) - width / 2
        return min(math.hypot(x - px, y - py) for px, py in caps) - width / 2
    return f


def sd_union(*fs):
    return lambda x, y: min(f(x, y) for f in fs)


def sd_subtract(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


# ------------------------------------------------------------ paints

def solid(colour):
    return lambda x, y: colour


def linear(x0, y0, x1, y1, stops):
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy or 1e-9
    return lambda x, y: ramp(stops, ((x - x0) * dx + (y - y0) * dy) / length2)


def radial(cx, cy, r, stops):
    return lambda x, y: ramp(stops, math.hypot(x - cx, y - cy) / r)


# ------------------------------------------------------------ canvas

class Canvas:
    def __init__(self, width, height, background=None):
        self.width, self.height = width, height
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]
        if background:
            self.fill_rect(0, 0, width, height, solid(background))

    def _blend(self, i, colour, coverage):
        r, g, b, a = colour
        a *= coverage
        if a <= 0.0:
            return
        p = self.px[i]
        k = 1.0 - a
        p[0] = r * a + p[0] * k
        p[1] = g * a + p[1] * k
        p[2] = b * a + p[2] * k
        p[3] = a + p[3] * k

    def fill(self, sdf, paint, bbox=None, opacity=1.0):
        """Paints paint inside sdf (anti-aliased), limited to bbox (x0, y0, x1, y1)."""
        x0, y0, x1, y1 = bbox or (0, 0, self.width, self.height)
        x0, y0 = max(0, int(math.floor(x0)) - 1), max(0, int(math.floor(y0)) - 1)
        x1, y1 = min(self.width, int(math.ceil(x1)) + 1), min(self.height, int(math.ceil(y1)) + 1)
        for y in range(y0, y1):
            row = y * self.width
            cy = y + 0.5
            for x in range(x0, x1):
                coverage = clamp(0.5 - sdf(x + 0.5, cy))
                if coverage > 0.0:
                    self._blend(row + x, paint(x + 0.5, cy), coverage * opacity)

    def fill_rect(self, x0, y0, x1, y1, paint):
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                self._blend(y * self.width + x, paint(x + 0.5, y + 0.5), 1.0)

    def glow(self, cx, cy, r, colour, bbox=None):
        """A soft round glow: colour at the centre fading to transparent at r."""
        c = colour

        def paint(x, y):
            t = clamp(1.0 - math.hypot(x - cx, y - cy) / r)
            return (c[0], c[1], c[2], c[3] * t * t)
        self.fill(lambda x, y: -1.0, paint, bbox or (cx - r, cy - r, cx + r, cy + r))

    # -------------------------------------------------------- output

    def rgba8(self):
        """Straight (not premultiplied) 8-bit RGBA rows."""
        rows = []
        for y in range(self.height):
            row = bytearray()
            for x in range(self.width):
                r, g, b, a = self.px[y * self.width + x]
                if a <= 1e-6:
                    row += b"\0\0\0\0"
                    continue
                row += bytes((round(clamp(r / a) * 255), round(clamp(g / a) * 255), round(clamp(b / a) * 255),
                              round(clamp(a) * 255)))
            rows.append(bytes(row))
        return rows

    def save_png(self, path):
        raw = b"".join(b"\0" + row for row in self.rgba8())
        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        png = b"\x89PNG\r\n\x1a\n"
        png += chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 9))
        png += chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)

    def save_jpeg(self, path, quality=86):
        """Opaque picture through netpbm (pnmtojpeg)."""
        header = b"P6 %d %d 255\n" % (self.width, self.height)
        body = bytearray()
        for r, g, b, a in self.px:
            body += bytes((round(clamp(r) * 255), round(clamp(g) * 255), round(clamp(b) * 255)))
        out = subprocess.run(["pnmtojpeg", "-quality=%d" % quality, "-optimize"], input=header + bytes(body),
                             check=True, capture_output=True).stdout
        with open(path, "wb") as f:
            f.write(out)


# ------------------------------------------------------------ GIF

def _lzw(indices, min_code_size):
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    bit_buffer = 0
    bit_count = 0

    def emit(code, size):
        nonlocal bit_buffer, bit_count
        bit_buffer |= code << bit_count
        bit_count += size
        while bit_count >= 8:
            out.append(bit_buffer & 255)
            bit_buffer >>= 8
            bit_count -= 8

    table = {bytes([i]): i for i in range(clear)}
    next_code = end + 1
    size = min_code_size + 1
    emit(clear, size)
    word = b""
    for index in indices:
        candidate = word + bytes([index])
        if candidate in table:
            word = candidate
            continue
        emit(table[word], size)
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear, size)
            table = {bytes([i]): i for i in range(clear)}
            next_code = end + 1
            size = min_code_size + 1
        word = bytes([index])
    if word:
        emit(table[word], size)
    emit(end, size)
    if bit_count:
        out.append(bit_buffer & 255)
    return bytes(out)


def save_gif(path, frames, delay_cs, matte):
    """Looping animated GIF of equal-sized canvases. Index 0 is transparent;
    partly covered pixels are composed over matte (the colour the picture
    sits on) since GIF has no partial transparency."""
    width, height = frames[0].width, frames[0].height
    levels = (0, 51, 102, 153, 204, 255)
    palette = [(0, 0, 0)] + [(r, g, b) for r in levels for g in levels for b in levels]
    palette += [(0, 0, 0)] * (256 - len(palette))

    def index_of(r, g, b):
        q = lambda v: min(5, int(v * 5 + 0.5))
        return 1 + q(r) * 36 + q(g) * 6 + q(b)

    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", width, height, 0xF7, 0, 0)
    for r, g, b in palette:
        data += bytes((r, g, b))
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    mr, mg, mb = matte
    for frame in frames:
        indices = bytearray()
        for r, g, b, a in frame.px:
            if a < 0.08:
                indices.append(0)
                continue
            k = 1.0 - a
            indices.append(index_of(clamp(r + mr * k), clamp(g + mg * k), clamp(b + mb * k)))
        data += b"\x21\xF9\x04" + struct.pack("<BHBB", 0x09, delay_cs, 0, 0)
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, width, height, 0)
        data += b"\x08"
        packed = _lzw(indices, 8)
        for i in range(0, len(packed), 255):
            block = packed[i:i + 255]
            data += bytes((len(block),)) + block
        data += b"\x00"
    data += b"\x3B"
    with open(path, "wb") as f:
        f.write(bytes(data))
