#!/usr/bin/env python3
"""Draws Lyrnix's default skin into assets/skin/.

main.png and menu.png are the 132 x 176 backgrounds of the player and of the
menus; play.png and pause.png are the 16 x 16 state icons the player shows
between the soft-key labels (at 58, 158). The player draws white text over
these, so the places where text goes stay dark and flat: the name box
3,6..130,48, the time line y 82-102, the stream line 3,132..130,146, the
soft-key line y 160-176 and the volume staircase x 112-131, y 47-65.

Only the standard library: the PNG writer is zlib and struct. The output is
the same on every run, so the pictures can be regenerated and compared.

Usage: make_skin.py [output folder]   (default: assets/skin beside tools/)
"""

import math
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 132, 176
ACCENT = (70, 210, 255)  # palette 4 of the emulated firmware
TOP = (26, 34, 50)
BOTTOM = (7, 9, 14)
BAYER = ((0, 8, 2, 10), (12, 4, 14, 6), (3, 11, 1, 9), (15, 7, 13, 5))


def write_png(path, width, height, pixels, channels):
    """Writes rows of 8-bit RGB (channels 3) or RGBA (channels 4) pixels."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    colour_type = 6 if channels == 4 else 2
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    raw = b"".join(b"\x00" + bytes(row) for row in pixels)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


class Canvas:
    """Floating-point RGB pixels that layers are blended onto."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.rgb = [[[0.0, 0.0, 0.0] for _ in range(width)] for _ in range(height)]

    def blend(self, x, y, colour, alpha):
        if alpha <= 0 or not (0 <= x < self.width and 0 <= y < self.height):
            return
        pixel = self.rgb[y][x]
        for i in range(3):
            pixel[i] += (colour[i] - pixel[i]) * min(alpha, 1.0)

    def vertical_gradient(self, top, bottom):
        for y in range(self.height):
            t = y / (self.height - 1)
            # Eased so that the light stays near the top and fades slowly.
            t = t * t * (3 - 2 * t)
            colour = [a + (b - a) * t for a, b in zip(top, bottom)]
            for x in range(self.width):
                self.rgb[y][x] = list(colour)

    def rows(self):
        """The pixels as bytes, ordered-dithered so the gradients show no bands."""
        out = []
        for y, row in enumerate(self.rgb):
            line = []
            for x, pixel in enumerate(row):
                offset = (BAYER[y % 4][x % 4] + 0.5) / 16 - 0.5
                line.extend(max(0, min(255, int(round(v + offset)))) for v in pixel)
            out.append(line)
        return out


def coverage(inside, x, y, samples=4):
    """The share of pixel x, y that the shape covers, from samples^2 points."""
    hits = 0
    for sy in range(samples):
        for sx in range(samples):
            if inside(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples):
                hits += 1
    return hits / (samples * samples)


def rounded_box(x1, y1, x2, y2, radius):
    """A test for points inside the rectangle x1..x2+1, y1..y2+1 (pixel edges)."""

    def inside(px, py):
        if not (x1 <= px <= x2 + 1 and y1 <= py <= y2 + 1):
            return False
        cx = min(max(px, x1 + radius), x2 + 1 - radius)
        cy = min(max(py, y1 + radius), y2 + 1 - radius)
        return (px - cx) ** 2 + (py - cy) ** 2 <= radius * radius

    return inside


def fill_shape(canvas, inside, box, colour, alpha):
    x1, y1, x2, y2 = box
    for y in range(y1, y2 + 1):
        for x in range(x1, x2 + 1):
            canvas.blend(x, y, colour, alpha * coverage(inside, x, y))


def panel(canvas, x1, y1, x2, y2, radius, fill_alpha, edge_alpha):
    """A flat veil with a faint rim: marks a text area without texture in it."""
    outer = rounded_box(x1, y1, x2, y2, radius)
    inner = rounded_box(x1 + 1, y1 + 1, x2 - 1, y2 - 1, max(radius - 1, 0))
    box = (x1, y1, x2, y2)
    fill_shape(canvas, lambda px, py: outer(px, py) and not inner(px, py), box, ACCENT, edge_alpha)
    fill_shape(canvas, inner, box, (0, 0, 0), fill_alpha)


def hairline(canvas, y, x1, x2, alpha):
    """A one-pixel accent line that fades out towards both ends."""
    for x in range(x1, x2 + 1):
        t = (x - x1) / (x2 - x1)
        canvas.blend(x, y, ACCENT, alpha * math.sin(math.pi * t) ** 0.7)


def glow(canvas, cx, cy, rx, ry, alpha, box):
    x1, y1, x2, y2 = box
    for y in range(y1, y2 + 1):
        for x in range(x1, x2 + 1):
            d = ((x + 0.5 - cx) / rx) ** 2 + ((y + 0.5 - cy) / ry) ** 2
            canvas.blend(x, y, ACCENT, alpha * math.exp(-2.5 * d))


def equaliser(canvas, left, right, bottom, tallest, alpha):
    """Bars of a spectrum, fading upwards: the player's motif."""
    x = left
    bar = 0
    while x + 3 <= right:
        # A fixed, music-like contour: a low hump with a livelier middle.
        level = 0.35 + 0.35 * math.sin(bar * 0.55) ** 2 + 0.3 * math.sin(bar * 0.23 + 0.8) ** 2
        height = max(3, int(tallest * level))
        for y in range(bottom - height + 1, bottom + 1):
            fade = (y - (bottom - height)) / height
            for dx in range(4):
                canvas.blend(x + dx, y, ACCENT, alpha * fade)
        x += 6
        bar += 1


def soft_key_band(canvas):
    for y in range(160, HEIGHT):
        for x in range(WIDTH):
            canvas.blend(x, y, (0, 0, 0), 0.45)
    hairline(canvas, 159, 0, WIDTH - 1, 0.45)


def draw_main():
    canvas = Canvas(WIDTH, HEIGHT)
    canvas.vertical_gradient(TOP, BOTTOM)
    glow(canvas, 66, 116, 70, 26, 0.10, (0, 70, WIDTH - 1, 158))
    # Ends above the top volume bar (y 47), which stands to its lower right.
    panel(canvas, 3, 6, 130, 44, 6, 0.30, 0.22)
    equaliser(canvas, 6, 104, 78, 24, 0.12)
    # The time and the stream line get a darker bed for the white text.
    for y in range(82, 103):
        for x in range(WIDTH):
            canvas.blend(x, y, (0, 0, 0), 0.22 * math.sin(math.pi * (y - 81) / 22))
    hairline(canvas, 117, 10, 121, 0.35)
    panel(canvas, 3, 132, 130, 146, 4, 0.30, 0.14)
    soft_key_band(canvas)
    return canvas


def draw_menu():
    canvas = Canvas(WIDTH, HEIGHT)
    canvas.vertical_gradient((20, 26, 38), BOTTOM)
    glow(canvas, WIDTH, 0, 90, 60, 0.08, (0, 0, WIDTH - 1, 159))
    # A thin accent edge on the left; the rows themselves stay plain.
    for y in range(HEIGHT):
        canvas.blend(0, y, ACCENT, 0.22 * (1 - y / HEIGHT))
    soft_key_band(canvas)
    return canvas


def icon(inside):
    """A 16 x 16 RGBA icon: the shape in the accent over a dark halo."""
    rows = []
    for y in range(16):
        row = []
        for x in range(16):
            ink = coverage(inside, x, y)
            halo = max(
                coverage(lambda px, py: inside(px + dx, py + dy), x, y)
                for dx in (-1, 0, 1)
                for dy in (-1, 0, 1)
            )
            alpha = ink + (1 - ink) * halo * 0.55
            colour = [c * ink / alpha if alpha else 0 for c in ACCENT]
            row.extend(int(round(c)) for c in colour)
            row.append(int(round(255 * alpha)))
        rows.append(row)
    return rows


def play_shape(px, py):
    # A triangle pointing right: (4, 2), (4, 14), (14, 8).
    return px >= 4 and abs(py - 8) <= (14 - px) * 0.6


def pause_shape(px, py):
    bars = (rounded_box(4, 2, 6, 13, 1), rounded_box(9, 2, 11, 13, 1))
    return any(bar(px, py) for bar in bars)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "assets", "skin")
    os.makedirs(folder, exist_ok=True)
    write_png(os.path.join(folder, "main.png"), WIDTH, HEIGHT, draw_main().rows(), 3)
    write_png(os.path.join(folder, "menu.png"), WIDTH, HEIGHT, draw_menu().rows(), 3)
    write_png(os.path.join(folder, "play.png"), 16, 16, icon(play_shape), 4)
    write_png(os.path.join(folder, "pause.png"), 16, 16, icon(pause_shape), 4)


if __name__ == "__main__":
    main()
