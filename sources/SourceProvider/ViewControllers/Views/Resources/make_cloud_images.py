#!/usr/bin/env python3
"""Draws the cloud browser's images (outline icons, disclosure triangles, progress bar, status
images and pane backgrounds) as PNG files next to this script in images/.

It uses the shape drawing of the loader's own image script (sources/Resources/make_images.py);
smooth gradients are computed per pixel.
"""
import math
import os
import sys

sys.dont_write_bytecode = True

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "Resources"))
import make_images as mi  # noqa: E402

mi.OUT = os.path.join(HERE, "images")
rgba, rounded_rect, polygon, draw, framed = mi.rgba, mi.rounded_rect, mi.polygon, mi.draw, mi.framed


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, w):
    return lambda x, y: (r - w) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def stroke(x0, y0, x1, y1, w):
    """A thick line segment with round ends."""
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (w / 2) ** 2
    return inside


def vertical_gradient(width, height, top, bottom, radius=0):
    t, b = rgba(top), rgba(bottom)
    inside = rounded_rect(0, 0, width, height, radius) if radius else None
    rows = []
    for py in range(height):
        f = py / max(1, height - 1)
        c = tuple(round(t[k] + (b[k] - t[k]) * f) for k in range(3))
        row = []
        for px in range(width):
            a = 255 if inside is None or inside(px + 0.5, py + 0.5) else 0
            row.append(c + (a,) if a else (0, 0, 0, 0))
        rows.append(row)
    return rows


def folder(size, back, front):
    s = size / 36.0
    return [(rounded_rect(3 * s, 6 * s, 16 * s, 14 * s, 2 * s), back),
            (rounded_rect(3 * s, 10 * s, 33 * s, 30 * s, 3 * s), back),
            (rounded_rect(3 * s, 13 * s, 33 * s, 30 * s, 3 * s), front)]


def cloud(cx, cy, s, colour):
    return [(circle(cx - 14 * s, cy + 4 * s, 12 * s), colour),
            (circle(cx + 2 * s, cy - 6 * s, 17 * s), colour),
            (circle(cx + 18 * s, cy + 5 * s, 11 * s), colour),
            (rounded_rect(cx - 26 * s, cy + 2 * s, cx + 29 * s, cy + 16 * s, 7 * s), colour)]


def main():
    os.makedirs(mi.OUT, exist_ok=True)
    # Outline cells: a folder and a project package (a page with a folded corner and a V).
    mi.write_png("icon_folder", draw(36, 36, folder(36, rgba("5C8FC7"), rgba("A7C3E3"))))
    mi.write_png("vornic_icns_512", draw(64, 64, [
        (polygon([(12, 4), (42, 4), (54, 16), (54, 60), (12, 60)]), rgba("FFFFFF")),
        (polygon([(42, 4), (54, 16), (42, 16)]), rgba("C9D6E8")),
        (polygon([(20, 24), (27, 24), (33, 42), (39, 24), (46, 24), (36, 52), (30, 52)]), rgba("F98B27")),
    ]))
    # Disclosure triangles of the outline: closed points right, open points down.
    mi.write_png("HBDisclosure_close", draw(12, 12, [(polygon([(3, 1.5), (10, 6), (3, 10.5)]), rgba("A7C3E3"))]))
    mi.write_png("HBDisclosure_open", draw(12, 12, [(polygon([(1.5, 3), (10.5, 3), (6, 10)]), rgba("FFFFFF"))]))
    # The progress bar: a dark groove and an orange runner, both stretched to the bar.
    mi.write_png("Progress Bar Background", draw(200, 7, framed(200, 7, 3.5, rgba("0A1B30"), rgba("1B3A5E"))))
    runner = []
    for py in range(7):
        row = []
        for px in range(200):
            inside = rounded_rect(0, 0, 200, 7, 3.5)(px + 0.5, py + 0.5)
            f = px / 199
            shade = 1.0 - 0.15 * abs(py - 3) / 3
            c = (round((0xF9 + (0xFF - 0xF9) * f) * shade), round((0x8B + (0xB8 - 0x8B) * f) * shade),
                 round((0x27 + (0x5C - 0x27) * f) * shade))
            row.append(c + (255,) if inside else (0, 0, 0, 0))
        runner.append(row)
    mi.write_png("Progress Bar", runner)
    # Buttons: the pressed state of the lit pill, and the create-folder button (folder with a plus).
    mi.write_png("btn_on_press", draw(90, 26, framed(90, 26, 13, rgba("FFFFFF"), rgba("24507F"))))
    mi.write_png("btn Add folder", draw(28, 28, folder(28, rgba("5C8FC7"), rgba("A7C3E3")) + [
        (rounded_rect(12.5, 12, 15.5, 23, 1), rgba("0D2340")),
        (rounded_rect(8.5, 16, 19.5, 19, 1), rgba("0D2340")),
    ]))
    # Status images: a failed listing, a finished and a failed transfer.
    mi.write_png("IconErrorFetch", draw(48, 48, [
        (circle(24, 24, 22), rgba("E5484D")),
        (rounded_rect(21.5, 10, 26.5, 30, 2.5), rgba("FFFFFF")),
        (circle(24, 36.5, 3), rgba("FFFFFF")),
    ]))
    mi.write_png("iconSuccessLoad", draw(56, 56, [
        (circle(28, 28, 26), rgba("2FB67C")),
        (stroke(16, 29, 24, 37, 5), rgba("FFFFFF")),
        (stroke(24, 37, 40, 20, 5), rgba("FFFFFF")),
    ]))
    mi.write_png("iconErrorLoad", draw(56, 56, [
        (circle(28, 28, 26), rgba("E5484D")),
        (stroke(19, 19, 37, 37, 5), rgba("FFFFFF")),
        (stroke(37, 19, 19, 37, 5), rgba("FFFFFF")),
    ]))
    # Backgrounds of the transfer pane: a cloud with a package (open), the same in the dark (failed
    # save), and how to share a folder (save).
    def cloud_with_package(body, arrow):
        return cloud(80, 70, 2.0, body) + [
            (polygon([(66, 40), (88, 40), (96, 48), (96, 100), (66, 100)]), rgba("FFFFFF")),
            (polygon([(88, 40), (96, 48), (88, 48)]), rgba("C9D6E8")),
            (stroke(81, 56, 81, 86, 5), arrow),
            (polygon([(71, 80), (91, 80), (81, 92)]), arrow),
        ]
    mi.write_png("bgIcon", draw(160, 120, cloud_with_package(rgba("2B4F78"), rgba("F98B27"))))
    mi.write_png("bgIconBlack", draw(160, 120, cloud_with_package(rgba("0A1B30"), rgba("5C6B7D"))))
    mi.write_png("tutorShare", draw(240, 120, folder(120, rgba("2B4F78"), rgba("5C8FC7")) + [
        (rounded_rect(128, 42, 232, 74, 16), rgba("F98B27")),
        (circle(148, 58, 6), rgba("FFFFFF")),
        (circle(164, 52, 4), rgba("FFFFFF")),
        (circle(164, 64, 4), rgba("FFFFFF")),
        (stroke(148, 58, 164, 52, 2), rgba("FFFFFF")),
        (stroke(148, 58, 164, 64, 2), rgba("FFFFFF")),
        (rounded_rect(176, 55, 220, 61, 3), rgba("FFFFFF")),
        (polygon([(112, 58), (124, 50), (124, 66)]), rgba("A7C3E3")),
    ]))
    # The backdrop of the transfer pane.
    mi.write_png("gradBG", vertical_gradient(543, 457, "163556", "0A1B30"))


if __name__ == "__main__":
    main()
