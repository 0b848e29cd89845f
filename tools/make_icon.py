#!/usr/bin/env python3
"""Draws Lyrnix's desktop icon into assets/icons/hicolor/SIZExSIZE/apps/.

The icon is the phone itself, small: a dark tile in the skin's colours with
the phone's body on it, the screen showing the player's equaliser bars in the
accent colour and the joystick below. It is drawn from shapes at each size
the hicolor theme asks for, so that small sizes stay sharp.

Only the standard library; the shapes and the PNG writer are the skin's
(make_skin.py). The output is the same on every run.

Usage: make_icon.py [output folder]   (default: assets/icons beside tools/)
"""

import os
import sys

from make_skin import ACCENT, BOTTOM, TOP, Canvas, coverage, fill_shape, rounded_box, write_png

SIZES = (16, 24, 32, 48, 64, 128, 256)
BODY_TOP = (200, 206, 214)
BODY_BOTTOM = (120, 128, 140)
GLASS = (10, 12, 16)


def box(size, x1, y1, x2, y2, radius):
    """A rounded box given in units of a 64-unit icon, scaled to `size`."""
    k = size / 64
    return rounded_box(x1 * k, y1 * k, x2 * k - 1, y2 * k - 1, radius * k)


def bounds(size, x1, y1, x2, y2):
    k = size / 64
    return (int(x1 * k), int(y1 * k), min(size - 1, int(x2 * k) + 1), min(size - 1, int(y2 * k) + 1))


def gradient_shape(canvas, size, shape, area, top, bottom):
    """Fills a shape with a vertical gradient across its own height."""
    x1, y1, x2, y2 = area
    for y in range(y1, y2 + 1):
        t = (y - y1) / max(1, y2 - y1)
        colour = [a + (b - a) * t for a, b in zip(top, bottom)]
        for x in range(x1, x2 + 1):
            canvas.blend(x, y, colour, coverage(shape, x, y))


def draw_icon(size):
    canvas = Canvas(size, size)
    canvas.vertical_gradient(TOP, BOTTOM)
    tile = box(size, 2, 2, 62, 62, 12)
    # The phone: body, glass, the player's bars on the screen, the joystick.
    body = box(size, 19, 6, 45, 58, 7)
    gradient_shape(canvas, size, body, bounds(size, 19, 6, 45, 58), BODY_TOP, BODY_BOTTOM)
    fill_shape(canvas, box(size, 22, 11, 42, 40, 2), bounds(size, 22, 11, 42, 40), GLASS, 1.0)
    for i, height in enumerate((10, 18, 13, 22, 8)):
        x = 24 + i * 3.6
        bar = box(size, x, 37 - height, x + 2.6, 37, 0.6)
        fill_shape(canvas, bar, bounds(size, x, 37 - height, x + 2.6, 37), ACCENT, 1.0)
    stick = box(size, 28, 44, 36, 52, 4)
    fill_shape(canvas, stick, bounds(size, 28, 44, 36, 52), (58, 65, 76), 1.0)
    # The accent rim of the tile.
    inner = box(size, 3, 3, 61, 61, 11)
    fill_shape(
        canvas,
        lambda px, py: tile(px, py) and not inner(px, py),
        (0, 0, size - 1, size - 1),
        ACCENT,
        0.35,
    )
    rows = []
    for y, row in enumerate(canvas.rows()):
        line = []
        for x in range(size):
            line.extend(row[3 * x : 3 * x + 3])
            line.append(int(round(255 * coverage(tile, x, y))))
        rows.append(line)
    return rows


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "assets", "icons")
    for size in SIZES:
        apps = os.path.join(folder, "hicolor", f"{size}x{size}", "apps")
        os.makedirs(apps, exist_ok=True)
        write_png(os.path.join(apps, "lyrnix.png"), size, size, draw_icon(size), 4)


if __name__ == "__main__":
    main()
