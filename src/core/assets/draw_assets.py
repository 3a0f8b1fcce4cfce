#!/usr/bin/env python3
"""Draws the program's built-in pictures and embeds them as byte arrays.

Usage: draw_assets.py OUT_DIR OUT_CPP

Every picture is drawn here from simple shapes (no outside images), written as a PNG file into
OUT_DIR and embedded into OUT_CPP as `const unsigned char <name>_png[]` with its length in
`const unsigned int <name>_png_len`.
"""

import math
import os
import struct
import sys
import zlib

PRIMARY = (0x00, 0x19, 0xAF)
ACCENT = (0xFF, 0x64, 0x00)
TEXT = (0x47, 0x4C, 0x59)
PANEL = (0xF2, 0xF6, 0xF9)
BACKGROUND = (0xED, 0xF1, 0xF4)
WHITE = (0xFF, 0xFF, 0xFF)
SEPARATOR = (0xC8, 0xC8, 0xC8)
GREEN = (0x2E, 0x9E, 0x4F)
RED = (0xD0, 0x30, 0x30)

SAMPLES = 4  # per axis, for edge smoothing


class Canvas:
    def __init__(self, width, height, fill=None):
        self.width = width
        self.height = height
        base = (0, 0, 0, 0) if fill is None else (fill[0], fill[1], fill[2], 255)
        self.px = [list(base) for _ in range(width * height)]

    def blend(self, x, y, colour, coverage):
        if coverage <= 0 or not (0 <= x < self.width and 0 <= y < self.height):
            return
        alpha = coverage * (colour[3] / 255.0 if len(colour) > 3 else 1.0)
        p = self.px[y * self.width + x]
        if alpha >= 1.0:
            p[0], p[1], p[2], p[3] = colour[0], colour[1], colour[2], 255
            return
        dst_a = p[3] / 255.0
        out_a = alpha + dst_a * (1 - alpha)
        if out_a <= 0:
            return
        for i in range(3):
            p[i] = int(round((colour[i] * alpha + p[i] * dst_a * (1 - alpha)) / out_a))
        p[3] = int(round(out_a * 255))

    def shape(self, inside, box, colour, solid=(0, 0, 0, 0)):
        """Fills the points where inside(x, y) holds, within box (x0, y0, x1, y1); the pixels of
        the integer box `solid` are known to be wholly inside."""
        sx0, sy0, sx1, sy1 = solid
        x0, y0, x1, y1 = box
        x0, y0 = max(0, int(math.floor(x0))), max(0, int(math.floor(y0)))
        x1, y1 = min(self.width, int(math.ceil(x1))), min(self.height, int(math.ceil(y1)))
        step = 1.0 / SAMPLES
        offsets = [(i + 0.5) * step for i in range(SAMPLES)]
        total = SAMPLES * SAMPLES
        for y in range(y0, y1):
            for x in range(x0, x1):
                if sx0 <= x < sx1 and sy0 <= y < sy1:
                    self.blend(x, y, colour, 1.0)
                    continue
                # Pixels wholly inside or outside (all corners and the centre agree) need no
                # sampling; only edge pixels are smoothed.
                probe = (inside(x, y), inside(x + 1, y), inside(x, y + 1), inside(x + 1, y + 1),
                         inside(x + 0.5, y + 0.5))
                if all(probe):
                    self.blend(x, y, colour, 1.0)
                    continue
                if not any(probe):
                    continue
                hits = 0
                for oy in offsets:
                    for ox in offsets:
                        if inside(x + ox, y + oy):
                            hits += 1
                if hits:
                    self.blend(x, y, colour, hits / total)

    def rect(self, x0, y0, x1, y1, colour, radius=0.0):
        r = radius

        def inside(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            cx = min(max(x, x0 + r), x1 - r)
            cy = min(max(y, y0 + r), y1 - r)
            return (x - cx) ** 2 + (y - cy) ** 2 <= r * r + 1e-9

        solid = (math.ceil(x0), math.ceil(y0 + r), math.floor(x1), math.floor(y1 - r))
        self.shape(inside, (x0, y0, x1, y1), colour, solid)

    def ellipse(self, cx, cy, rx, ry, colour, ring=0.0):
        def inside(x, y):
            d = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
            if d > 1:
                return False
            if ring <= 0:
                return True
            ix, iy = rx - ring, ry - ring
            return ix <= 0 or iy <= 0 or ((x - cx) / ix) ** 2 + ((y - cy) / iy) ** 2 > 1

        self.shape(inside, (cx - rx, cy - ry, cx + rx, cy + ry), colour)

    def line(self, ax, ay, bx, by, width, colour):
        half = width / 2.0
        dx, dy = bx - ax, by - ay
        length2 = dx * dx + dy * dy or 1e-9

        def inside(x, y):
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
            px, py = ax + t * dx, ay + t * dy
            return (x - px) ** 2 + (y - py) ** 2 <= half * half

        box = (min(ax, bx) - half, min(ay, by) - half, max(ax, bx) + half, max(ay, by) + half)
        self.shape(inside, box, colour)

    def polyline(self, points, width, colour):
        for a, b in zip(points, points[1:]):
            self.line(a[0], a[1], b[0], b[1], width, colour)

    def polygon(self, points, colour):
        def inside(x, y):
            result = False
            j = len(points) - 1
            for i in range(len(points)):
                xi, yi = points[i]
                xj, yj = points[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    result = not result
                j = i
            return result

        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.shape(inside, (min(xs), min(ys), max(xs), max(ys)), colour)

    def png(self):
        raw = bytearray()
        for y in range(self.height):
            raw.append(0)
            for p in self.px[y * self.width:(y + 1) * self.width]:
                raw.extend(p)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def vane(c, cx, cy, size, colour=PRIMARY, tail=ACCENT):
    """The mark: a weather vane's arrow over a cross of compass points."""
    s = size
    c.line(cx, cy - 0.42 * s, cx, cy + 0.42 * s, 0.06 * s, colour)
    c.line(cx - 0.3 * s, cy + 0.18 * s, cx + 0.3 * s, cy + 0.18 * s, 0.05 * s, colour)
    c.ellipse(cx, cy + 0.18 * s, 0.06 * s, 0.06 * s, colour)
    c.polygon([(cx + 0.46 * s, cy - 0.18 * s), (cx + 0.22 * s, cy - 0.31 * s),
               (cx + 0.22 * s, cy - 0.05 * s)], colour)
    c.line(cx - 0.3 * s, cy - 0.18 * s, cx + 0.25 * s, cy - 0.18 * s, 0.05 * s, colour)
    c.polygon([(cx - 0.46 * s, cy - 0.3 * s), (cx - 0.3 * s, cy - 0.3 * s),
               (cx - 0.22 * s, cy - 0.18 * s), (cx - 0.3 * s, cy - 0.06 * s),
               (cx - 0.46 * s, cy - 0.06 * s), (cx - 0.38 * s, cy - 0.18 * s)], tail)


def logo(margin):
    size = 128 if margin else 64
    c = Canvas(size, size)
    inner = size - (2 * size // 8 if margin else 0)
    vane(c, size / 2, size / 2, inner)
    return c


def splash():
    w, h = 600, 400
    c = Canvas(w, h)
    for y in range(h):
        t = y / (h - 1)
        colour = [int(PANEL[i] * (1 - t) + BACKGROUND[i] * t) for i in range(3)] + [255]
        for x in range(w):
            c.px[y * w + x] = list(colour)
    vane(c, w / 2, h / 2 - 30, 200)
    c.rect(w / 2 - 120, h - 90, w / 2 + 120, h - 84, PRIMARY, 3)
    c.rect(w / 2 - 60, h - 70, w / 2 + 60, h - 66, ACCENT, 2)
    return c


def folder_closed():
    c = Canvas(32, 32)
    c.rect(3, 7, 15, 12, PRIMARY, 2)
    c.rect(3, 10, 29, 27, PRIMARY, 2)
    c.rect(5, 13, 27, 25, (0x33, 0x4A, 0xC8), 1)
    return c


def file_icon():
    c = Canvas(32, 32)
    c.polygon([(7, 3), (20, 3), (26, 9), (26, 29), (7, 29)], TEXT)
    c.polygon([(9, 5), (19, 5), (19, 10), (24, 10), (24, 27), (9, 27)], WHITE)
    for y in (14, 18, 22):
        c.line(12, y, 21, y, 1.5, SEPARATOR)
    return c


def close_icon():
    c = Canvas(24, 24)
    c.ellipse(12, 12, 11, 11, RED)
    c.line(7.5, 7.5, 16.5, 16.5, 2.5, WHITE)
    c.line(16.5, 7.5, 7.5, 16.5, 2.5, WHITE)
    return c


def check_icon():
    c = Canvas(24, 24)
    c.ellipse(12, 12, 11, 11, GREEN)
    c.polyline([(6.5, 12.5), (10.5, 16.5), (17.5, 8)], 2.5, WHITE)
    return c


def cloud(c, cx, cy, s, colour):
    c.ellipse(cx - 0.22 * s, cy + 0.05 * s, 0.2 * s, 0.17 * s, colour)
    c.ellipse(cx + 0.05 * s, cy - 0.06 * s, 0.26 * s, 0.25 * s, colour)
    c.ellipse(cx + 0.27 * s, cy + 0.07 * s, 0.17 * s, 0.15 * s, colour)
    c.rect(cx - 0.22 * s, cy + 0.02 * s, cx + 0.27 * s, cy + 0.22 * s, colour)


def transfer_cloud(up):
    c = Canvas(96, 96)
    cloud(c, 48, 44, 80, PRIMARY)
    tip, base = (30, 62) if up else (62, 30)
    c.line(48, base, 48, tip + (4 if up else -4), 6, WHITE)
    d = 10 if up else -10
    c.polygon([(48, tip), (48 - 11, tip + d), (48 + 11, tip + d)], WHITE)
    c.rect(36, 74, 60, 78, ACCENT, 2)
    return c


def device_android():
    c = Canvas(40, 40)
    c.rect(10, 4, 30, 36, TEXT, 4)
    c.rect(12, 8, 28, 30, WHITE, 1)
    c.ellipse(20, 33, 1.5, 1.5, WHITE)
    c.ellipse(20, 19, 5, 5, GREEN)
    return c


def device_ios():
    c = Canvas(40, 40)
    c.rect(11, 3, 29, 37, TEXT, 5)
    c.rect(13, 7, 27, 31, WHITE, 1)
    c.ellipse(20, 34, 2, 2, WHITE, ring=0.8)
    c.rect(17, 4.5, 23, 5.5, WHITE, 0.5)
    return c


def device_mac():
    c = Canvas(40, 40)
    c.rect(6, 8, 34, 27, TEXT, 2)
    c.rect(8, 10, 32, 25, WHITE)
    c.polygon([(2, 29), (38, 29), (35, 33), (5, 33)], TEXT)
    return c


def device_win():
    c = Canvas(40, 40)
    c.rect(4, 6, 36, 28, TEXT, 2)
    c.rect(6, 8, 34, 26, (0x33, 0x4A, 0xC8))
    c.rect(17, 28, 23, 33, TEXT)
    c.rect(12, 33, 28, 35, TEXT, 1)
    return c


def device_winmob():
    c = Canvas(40, 40)
    c.rect(12, 6, 28, 34, TEXT, 2)
    c.rect(14, 9, 26, 29, (0x33, 0x4A, 0xC8))
    c.rect(18, 31, 22, 32, WHITE)
    return c


def device_web():
    c = Canvas(40, 40)
    c.ellipse(20, 20, 16, 16, PRIMARY, ring=2.2)
    c.ellipse(20, 20, 7, 16, PRIMARY, ring=2.0)
    c.line(4, 20, 36, 20, 2, PRIMARY)
    c.line(7, 12, 33, 12, 1.6, PRIMARY)
    c.line(7, 28, 33, 28, 1.6, PRIMARY)
    return c


def help_page(lang_index, page):
    """A page of the first-run help; each language has its own width so they can be told
    apart, and each page its own height."""
    w, h = 480 + 8 * lang_index, 320 + 4 * page
    c = Canvas(w, h, fill=BACKGROUND)
    c.rect(20, 20, w - 20, h - 60, WHITE, 8)
    c.rect(20, 20, w - 20, 52, PANEL, 8)
    c.rect(20, 44, w - 20, 52, PANEL)
    for i in range(3):
        c.ellipse(36 + 14 * i, 36, 4, 4, SEPARATOR)
    if page == 1:
        cloud(c, w / 2, 150, 140, PRIMARY)
        vane(c, w / 2, 150, 60, WHITE, ACCENT)
    elif page == 2:
        for i in range(3):
            y = 80 + 50 * i
            c.rect(60, y, 90, y + 24, PRIMARY, 3)
            c.rect(104, y + 6, w - 80, y + 18, SEPARATOR, 6)
    else:
        c.rect(60, 90, w - 60, 110, SEPARATOR, 10)
        c.rect(60, 90, 60 + (w - 120) * 0.65, 110, PRIMARY, 10)
        c.polyline([(w / 2 - 30, 170), (w / 2 - 8, 192), (w / 2 + 34, 146)], 10, GREEN)
    for i in range(3):
        colour = ACCENT if i == page - 1 else SEPARATOR
        c.ellipse(w / 2 - 24 + 24 * i, h - 32, 6, 6, colour)
    return c


def pictures():
    yield "logo_png", logo(True)
    yield "logo_no_margin_png", logo(False)
    yield "splash_png", splash()
    yield "folder_closed_png", folder_closed()
    yield "file_png", file_icon()
    yield "close_png", close_icon()
    yield "check_png", check_icon()
    yield "uploads_cloud_png", transfer_cloud(True)
    yield "downloads_cloud_png", transfer_cloud(False)
    yield "android_40_png", device_android()
    yield "ios_40_png", device_ios()
    yield "mac_40_png", device_mac()
    yield "win_40_png", device_win()
    yield "winmob_40_png", device_winmob()
    yield "web_40_png", device_web()
    for lang_index, lang in enumerate(("en", "fi", "sv")):
        for page in (1, 2, 3):
            yield "help_%s_mac_%d_png" % (lang, page), help_page(lang_index, page)


def main():
    out_dir, out_cpp = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    lines = ["// Generated by draw_assets.py: the built-in pictures as PNG bytes.", "",
             '#include "core/asset_data.h"', ""]
    for name, canvas in pictures():
        data = canvas.png()
        with open(os.path.join(out_dir, name[:-4] + ".png"), "wb") as f:
            f.write(data)
        lines.append("const unsigned char %s[] = {" % name)
        for i in range(0, len(data), 20):
            lines.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 20]) + ",")
        lines.append("};")
        lines.append("const unsigned int %s_len = %d;" % (name, len(data)))
        lines.append("")
    tmp = out_cpp + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(lines))
    os.replace(tmp, out_cpp)


if __name__ == "__main__":
    main()
