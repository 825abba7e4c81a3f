#!/usr/bin/env python3
"""Draws the loader's window images (button backgrounds and source icons) as small PNG files.

Run it from anywhere; it writes next to itself into images/. Needs only the standard library:
shapes are sampled 4x4 per pixel and blended over a transparent canvas.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "images")
SS = 4  # samples per pixel along each axis


def rgba(hex_text, alpha=1.0):
    v = int(hex_text, 16)
    return ((v >> 16) & 255, (v >> 8) & 255, v & 255, alpha)


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


def draw(width, height, shapes):
    """shapes: list of (inside-function, (r, g, b, a)) painted in order."""
    pixels = []
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sy in range(SS):
                for sx in range(SS):
                    x = px + (sx + 0.5) / SS
                    y = py + (sy + 0.5) / SS
                    c = [0.0, 0.0, 0.0, 0.0]
                    for inside, (r, g, b, a) in shapes:
                        if inside(x, y):
                            c = [r * a + c[0] * (1 - a), g * a + c[1] * (1 - a),
                                 b * a + c[2] * (1 - a), a + c[3] * (1 - a)]
                    for k in range(4):
                        acc[k] += c[k]
            n = SS * SS
            a = acc[3] / n
            if a > 0:
                row.append((round(acc[0] / n / a), round(acc[1] / n / a), round(acc[2] / n / a), round(a * 255)))
            else:
                row.append((0, 0, 0, 0))
        pixels.append(row)
    return pixels


def write_png(name, pixels):
    height = len(pixels)
    width = len(pixels[0])
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(os.path.join(OUT, name + ".png"), "wb") as f:
        f.write(png)


def framed(width, height, radius, border, fill):
    return [(rounded_rect(0, 0, width, height, radius), border),
            (rounded_rect(1, 1, width - 1, height - 1, radius - 1), fill)]


def diamond(cx, cy, rx, ry):
    return polygon([(cx, cy - ry), (cx + rx, cy), (cx, cy + ry), (cx - rx, cy)])


def main():
    os.makedirs(OUT, exist_ok=True)
    # Source tiles of the chooser: quiet at rest, lit while pressed.
    write_png("mainButtonBG", draw(110, 104, framed(110, 104, 8, rgba("2B4F78"), rgba("163556"))))
    write_png("mainButtonBG_on", draw(110, 104, framed(110, 104, 8, rgba("5C8FC7"), rgba("23507F"))))
    # The save window's close button: an outlined pill, filled while pressed.
    write_png("btn_off", draw(90, 26, framed(90, 26, 13, rgba("FFFFFF", 0.7), rgba("0F2948"))))
    write_png("btn_on", draw(90, 26, framed(90, 26, 13, rgba("FFFFFF"), rgba("3A6EA5"))))

    s = 44
    # File system: a folder.
    write_png("iconFS", draw(s, s, [
        (rounded_rect(4, 8, 20, 16, 2), rgba("D9A520")),
        (rounded_rect(4, 12, 40, 36, 3), rgba("F5C542")),
        (rounded_rect(4, 17, 40, 36, 3), rgba("F8D46A")),
    ]))
    # Jira: two stacked chevrons pointing right, in Jira blue.
    write_png("iconJira", draw(s, s, [
        (polygon([(8, 8), (20, 8), (34, 22), (20, 36), (8, 36), (22, 22)]), rgba("2684FF")),
        (polygon([(20, 14), (26, 14), (34, 22), (26, 30), (20, 30), (28, 22)]), rgba("0052CC")),
    ]))
    # Google Drive: a triangle of three colours.
    top, left, right = (22, 6), (5, 36), (39, 36)
    centre = (22, 26)
    write_png("iconGDrive", draw(s, s, [
        (polygon([top, left, centre]), rgba("0F9D58")),
        (polygon([top, right, centre]), rgba("F4B400")),
        (polygon([left, right, centre]), rgba("4285F4")),
    ]))
    # Dropbox: an open box of four diamonds and a base.
    write_png("iconDB", draw(s, s, [
        (diamond(14, 13, 9, 6), rgba("0061FF")),
        (diamond(30, 13, 9, 6), rgba("0061FF")),
        (diamond(14, 26, 9, 6), rgba("0061FF")),
        (diamond(30, 26, 9, 6), rgba("0061FF")),
        (diamond(22, 35, 8, 5), rgba("3D8BFF")),
    ]))


if __name__ == "__main__":
    main()
