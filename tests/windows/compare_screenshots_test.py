#!/usr/bin/env python3
"""Unit test of compare_screenshots.py: the committed Linux screenshot against itself, read
back from a BMP as the Windows host writes it, and against copies with the faults a broken
editor window shows, or with the differences other fonts make."""

import contextlib
import io
import os
import struct
import tempfile
import unittest

import compare_screenshots as cs

LINUX_SCREENSHOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs",
                                "screenshot.png")


def write_bmp(path, image):
    """A bottom-up 24-bit BMP, as quendrix_editor_window writes it."""
    pixels = b"".join(bytes(row[i + j] for i in range(0, len(row), 3) for j in (2, 1, 0))
                      for row in reversed(image.rows))
    header = struct.pack("<IiiHHIIiiII", 40, image.width, image.height, 1, 24, 0, len(pixels), 0, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 14 + len(header) + len(pixels), 0, 0, 14 + len(header)))
        f.write(header + pixels)


def edited(image, box, change):
    """A copy of the image with change (x, y) -> rgb applied to the pixels of a box."""
    bx, by, width, height = box
    rows = list(image.rows)
    for y in range(by, by + height):
        row = bytearray(rows[y])
        for x in range(bx, bx + width):
            row[3 * x:3 * x + 3] = bytes(change(x, y))
        rows[y] = bytes(row)
    return cs.Image(image.width, image.height, rows)


def in_box(box, x, y):
    bx, by, width, height = box
    return bx <= x < bx + width and by <= y < by + height


def filled(image, box, colour):
    return edited(image, box, lambda x, y: colour)


class CompareScreenshotsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.linux = cs.read_png(LINUX_SCREENSHOT)

    def problems(self, windows):
        with contextlib.redirect_stdout(io.StringIO()):
            return cs.compare(self.linux, windows)

    def test_bmp_and_png_round_trips_keep_every_pixel(self):
        with tempfile.TemporaryDirectory() as folder:
            bmp, png = os.path.join(folder, "shot.bmp"), os.path.join(folder, "shot.png")
            write_bmp(bmp, self.linux)
            from_bmp = cs.read_bmp(bmp)
            cs.write_png(png, from_bmp)
            self.assertEqual(self.linux.rows, from_bmp.rows)
            self.assertEqual(self.linux.rows, cs.read_png(png).rows)
            self.assertEqual([], self.problems(from_bmp))

    def test_tells_a_broken_window_from_other_fonts(self):
        linux = self.linux
        box = cs.VALUE_BOXES[0]
        inside = (box[0] + 1, box[1] + 1, box[2] - 2, box[3] - 2)
        box_background = linux.pixel(inside[0], inside[1])
        brighter = bytes(min(c + 1, 255) for c in range(256))

        cases = [
            ("a blank window", cs.Image(cs.WIDTH, cs.HEIGHT, [bytes(3 * cs.WIDTH)] * cs.HEIGHT), True),
            ("the picture one pixel lower",
             cs.Image(cs.WIDTH, cs.HEIGHT, linux.rows[:1] + linux.rows[:-1]), True),
            ("the bit depth dot missing", filled(linux, (92, 290, 22, 22), linux.pixel(80, 300)), True),
            ("a value box without text", filled(linux, inside, box_background), True),
            ("a value box without outline",
             edited(linux, box, lambda x, y: linux.pixel(x, y) if in_box(inside, x, y) else box_background),
             True),
            ("every channel one brighter",
             cs.Image(cs.WIDTH, cs.HEIGHT, [row.translate(brighter) for row in linux.rows]), False),
            ("a value box's text two pixels to the right",
             edited(linux, inside,
                    lambda x, y: linux.pixel(x - 2, y) if x - 2 >= inside[0] else box_background),
             False),
        ]
        for name, windows, fails in cases:
            with self.subTest(name):
                self.assertEqual(fails, self.problems(windows) != [])

    def test_refuses_a_window_of_another_size(self):
        narrower = cs.Image(cs.WIDTH - 1, cs.HEIGHT, [row[:-3] for row in self.linux.rows])
        self.assertIn("799 x 500", " ".join(self.problems(narrower)))


if __name__ == "__main__":
    unittest.main()
