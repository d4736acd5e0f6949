#!/usr/bin/env python3
"""Draws the program's own artwork into resources/ (plain Python, no image library).

Usage: draw_resource_images.py [OUT_DIR]   (default: resources/ beside this script's folder)
"""

import math
import os
import struct
import sys
import zlib

# 5 x 7 block letters for the few words the artwork carries.
FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    "d": ["00001", "00001", "01111", "10001", "10001", "10001", "01111"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    "-": ["00000", "00000", "00000", "11111", "00000", "00000", "00000"],
    "+": ["00000", "00100", "00100", "11111", "00100", "00100", "00000"],
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    "7": ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    " ": ["00000"] * 7,
}


class Canvas:
    def __init__(self, w, h, rgba=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = bytearray(bytes(rgba) * (w * h))

    def rect(self, x0, y0, x1, y1, rgba):
        x0, y0 = max(0, int(x0)), max(0, int(y0))
        x1, y1 = min(self.w, int(x1)), min(self.h, int(y1))
        if x1 <= x0 or y1 <= y0:
            return
        run = bytes(rgba) * (x1 - x0)
        for y in range(y0, y1):
            start = (y * self.w + x0) * 4
            self.px[start:start + len(run)] = run

    def round_rect(self, x0, y0, x1, y1, r, rgba):
        for y in range(int(y0), int(y1)):
            dy = 0.0
            if y < y0 + r:
                dy = y0 + r - y - 0.5
            elif y >= y1 - r:
                dy = y - (y1 - r) + 0.5
            inset = r - math.sqrt(max(0.0, r * r - dy * dy)) if dy > 0 else 0
            self.rect(x0 + inset, y, x1 - inset, y + 1, rgba)

    def circle(self, cx, cy, r, rgba):
        for y in range(int(cy - r), int(cy + r) + 1):
            dy = y + 0.5 - cy
            if abs(dy) > r:
                continue
            half = math.sqrt(r * r - dy * dy)
            self.rect(round(cx - half), y, round(cx + half), y + 1, rgba)

    def vgradient(self, x0, y0, x1, y1, top, bottom):
        for y in range(int(y0), int(y1)):
            t = (y - y0) / max(1, (y1 - y0 - 1))
            c = tuple(int(a + (b - a) * t) for a, b in zip(top, bottom))
            self.rect(x0, y, x1, y + 1, c)

    def text(self, x, y, s, cell, rgba, gap=1, cell_w=None):
        cw = cell if cell_w is None else cell_w
        for ch in s:
            glyph = FONT[ch]
            for gy, row in enumerate(glyph):
                for gx, bit in enumerate(row):
                    if bit == "1":
                        self.rect(x + gx * cw, y + gy * cell, x + (gx + 1) * cw, y + (gy + 1) * cell, rgba)
            x += (5 + gap) * cw

    @staticmethod
    def text_width(s, cell, gap=1):
        return len(s) * (5 + gap) * cell - gap * cell

    def quad(self, pts, rgba):
        # Convex quadrilateral, filled row by row.
        ys = [p[1] for p in pts]
        for y in range(max(0, int(min(ys))), min(self.h, int(max(ys)) + 1)):
            yc = y + 0.5
            xs = []
            for i in range(4):
                (ax, ay), (bx, by) = pts[i], pts[(i + 1) % 4]
                if (ay <= yc < by) or (by <= yc < ay):
                    xs.append(ax + (yc - ay) * (bx - ax) / (by - ay))
            if len(xs) >= 2:
                self.rect(round(min(xs)), y, round(max(xs)), y + 1, rgba)

    def thick_line(self, x0, y0, x1, y1, width, rgba):
        dx, dy = x1 - x0, y1 - y0
        length = math.hypot(dx, dy) or 1.0
        nx, ny = -dy / length * width / 2, dx / length * width / 2
        self.quad([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)], rgba)

    def save(self, path):
        raw = bytearray()
        stride = self.w * 4
        for y in range(self.h):
            raw.append(0)
            raw += self.px[y * stride:(y + 1) * stride]

        def chunk(tag, data):
            return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n"
        png += chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
        png += chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)


def maker_logo(path):
    c = Canvas(1529, 308)
    c.circle(154, 154, 140, (0, 229, 255, 255))
    c.circle(154, 154, 104, (10, 10, 11, 255))
    c.rect(150, 40, 158, 150, (0, 229, 255, 255))
    c.circle(154, 154, 22, (239, 239, 239, 255))
    cell = 20
    c.text(340, 84, "QUARNETH", cell, (239, 239, 239, 255), gap=2)
    c.rect(340, 250, 340 + Canvas.text_width("QUARNETH", cell, 2), 258, (0, 229, 255, 255))
    c.save(path)


def lcd_display(path):
    c = Canvas(1407, 1118)
    c.round_rect(0, 0, 1407, 1118, 60, (24, 24, 26, 255))
    c.round_rect(14, 14, 1393, 1104, 50, (48, 48, 52, 255))
    c.round_rect(30, 30, 1377, 1088, 42, (12, 12, 13, 255))
    # Glass: dark cyan at the top fading to near black.
    for y in range(90, 1028):
        t = (y - 90) / 938.0
        col = (int(18 - 12 * t), int(60 - 44 * t), int(70 - 50 * t), 255)
        c.rect(90, y, 1317, y + 1, col)
    for y in range(90, 1028, 6):
        c.rect(90, y, 1317, y + 1, (0, 0, 0, 60))
    c.rect(90, 90, 1317, 94, (120, 220, 235, 90))
    for i, x in enumerate(range(60, 1350, 160)):
        c.circle(x, 1060 if i % 2 else 58, 6, (70, 70, 76, 255))
    c.save(path)


def gif_badge(path):
    c = Canvas(4867, 827)
    white = (255, 255, 255, 255)
    words = "POWERED BY KLIPY"
    cell = 80
    width = Canvas.text_width(words, cell, 1)
    c.text((4867 - width) // 2, (827 - 7 * cell) // 2, words, cell, white, gap=1)
    c.save(path)


# The analog meter: the program stretches the face over the meter's area (about 0.38 as high as
# wide in the mixer) and draws each needle from a pivot at 25 % / 75 % of the width and 90 % of
# the height, 0.754 of the height long, at these angles (radians, clockwise from upright).
VU_SCALE = [(-20, -0.907), (-10, -0.779), (-7, -0.609), (-5, -0.383), (-3, -0.105),
            (-1, 0.190), (0, 0.420), (1, 0.591), (2, 0.730), (3, 0.844)]
VU_ASPECT = 0.377


def vu_angle(db):
    if db <= VU_SCALE[0][0]:
        return VU_SCALE[0][1]
    for (d0, a0), (d1, a1) in zip(VU_SCALE, VU_SCALE[1:]):
        if db <= d1:
            return a0 + (a1 - a0) * (db - d0) / (d1 - d0)
    return VU_SCALE[-1][1]


def vu_face(path):
    w, h = 1439, 363
    c = Canvas(w, h)
    ink, red = (232, 222, 194, 255), (222, 58, 44, 255)
    dim = (150, 144, 128, 255)
    c.round_rect(0, 0, w, h, 24, (22, 21, 20, 255))
    pivot_y = 0.9 * h

    def at(cx, angle, r):
        return cx + math.sin(angle) * r * VU_ASPECT * w, pivot_y - math.cos(angle) * r * h

    def label(cx, half, x, y, text, cell, cell_w, colour):
        tw = Canvas.text_width(text, cell_w)
        left = min(max(x - tw / 2, cx - half + 14), cx + half - 14 - tw)
        c.text(int(left), int(y - 3.5 * cell), text, cell, colour, cell_w=cell_w)

    for side, letter in ((0, "L"), (1, "R")):
        cx = w * (0.25 + 0.5 * side)
        half = w / 4
        c.round_rect(cx - half + 8, 8, cx + half - 8, h - 8, 18, (40, 37, 33, 255))
        c.round_rect(cx - half + 14, 14, cx + half - 14, h - 14, 14, (16, 15, 14, 255))
        # Peak scale: an arc, red above 0 dB, with long ticks at the numbered marks.
        steps = 400
        for i in range(steps + 1):
            db = -20 + 23 * i / steps
            x, y = at(cx, vu_angle(db), 0.66)
            c.circle(x, y, 2.2, red if db > 0 else ink)
            if db >= 0:
                x, y = at(cx, vu_angle(db), 0.685)
                c.circle(x, y, 5, red)
        for db, angle in VU_SCALE:
            x0, y0 = at(cx, angle, 0.66)
            x1, y1 = at(cx, angle, 0.745)
            c.thick_line(x0, y0, x1, y1, 6, red if db > 0 else ink)
            x, y = at(cx, angle, 0.82)
            label(cx, half, x, y, str(db), 3, 4, red if db > 0 else ink)
        for db in (-15, -8.5, -6, -4, -2, -0.5, 0.5, 1.5, 2.5):
            x0, y0 = at(cx, vu_angle(db), 0.66)
            x1, y1 = at(cx, vu_angle(db), 0.705)
            c.thick_line(x0, y0, x1, y1, 3, red if db > 0 else ink)
        x, y = at(cx, 0.62, 0.585)
        label(cx, half, x, y, "+", 4, 5, red)
        # A second scale below: the share of full level, 0 to 100.
        for i in range(steps + 1):
            x, y = at(cx, vu_angle(-20 + 23 * i / steps), 0.55)
            c.circle(x, y, 1.4, dim)
        for i, share in enumerate((0.0, 0.25, 0.5, 0.75, 1.0)):
            angle = VU_SCALE[0][1] + (VU_SCALE[6][1] - VU_SCALE[0][1]) * share
            x0, y0 = at(cx, angle, 0.55)
            x1, y1 = at(cx, angle, 0.515)
            c.thick_line(x0, y0, x1, y1, 3, dim)
            if i % 2 == 0:
                x, y = at(cx, angle, 0.46)
                label(cx, half, x, y, str(int(share * 100)), 3, 4, dim)
        c.text(int(cx - Canvas.text_width("dB", 7) / 2), int(pivot_y - 0.36 * h), "dB", 5, ink, cell_w=7)
        c.text(int(cx - Canvas.text_width("PEAK LEVEL", 5) / 2), int(pivot_y - 0.2 * h), "PEAK LEVEL", 3, dim,
               cell_w=5)
        c.text(int(cx - half + 40), int(h - 58), letter, 5, ink, cell_w=7)
    c.save(path)


def vu_needle(path):
    c = Canvas(240, 560)
    black = (24, 20, 18, 255)
    # Shaft on x = 120 from y = 82 to 523, wider towards the pivot; pivot disc centred at (120, 541).
    c.quad([(118, 82), (122, 82), (124.5, 523), (115.5, 523)], black)
    c.circle(120, 541, 18, black)
    c.save(path)


def app_icon(path):
    # The menu and desktop entry icon: a platter with a tone arm on the deck colour.
    c = Canvas(256, 256)
    c.round_rect(0, 0, 256, 256, 48, (16, 18, 24, 255))
    c.circle(128, 128, 100, (0, 229, 255, 255))
    c.circle(128, 128, 88, (10, 10, 11, 255))
    for r in range(80, 30, -12):
        c.circle(128, 128, r, (28, 30, 36, 255))
        c.circle(128, 128, r - 3, (10, 10, 11, 255))
    c.circle(128, 128, 22, (0, 229, 255, 255))
    c.circle(128, 128, 6, (239, 239, 239, 255))
    c.thick_line(206, 40, 150, 150, 8, (239, 239, 239, 255))
    c.circle(206, 40, 12, (239, 239, 239, 255))
    c.save(path)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources")
    maker_logo(os.path.join(out, "logo_quarneth.png"))
    lcd_display(os.path.join(out, "lcd_display.png"))
    gif_badge(os.path.join(out, "powered_by_klipy_white.png"))
    vu_face(os.path.join(out, "kelvo-vu-meter-base-v2.png"))
    vu_needle(os.path.join(out, "kelvo-vu-needle.png"))
    app_icon(os.path.join(out, "kelvo-pro.png"))


if __name__ == "__main__":
    main()
