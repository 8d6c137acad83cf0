#!/usr/bin/env python3
"""Checks the Windows editor's screenshot (quendrix_editor_window's BMP) against the Linux
editor's (quendrix_screenshot's PNG) and saves it as a PNG.

    compare_screenshots.py LINUX_PNG WINDOWS_BMP OUTPUT_PNG

Both modules draw the picture and the knobs' dots with the same JUCE code, so outside the
three value boxes the two must agree to within TOLERANCE per channel. The value boxes'
text comes from each system's own fonts: there each box must show its one-pixel outline, and
text inside it with about as much ink as on Linux.
"""

import struct
import sys
import zlib

WIDTH, HEIGHT = 800, 500
TOLERANCE = 2

# The value boxes in window coordinates (x, y, width, height), as the Linux check has them.
VALUE_BOXES = [(110, 120, 80, 20), (551, 176, 80, 20), (666, 176, 80, 20)]

# A pixel of text or outline: brighter than anything of the picture behind the boxes.
INK_LEVEL = 128
# The text's ink on Windows against Linux's: other fonts, the same words.
INK_RATIO = (0.5, 2.0)
# The share of a box's edge that must be outline.
OUTLINE_SHARE = 0.9


class Image:
    """Rows of RGB pixels, top row first, as bytes of red, green, blue."""

    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows

    def pixel(self, x, y):
        row = self.rows[y]
        return row[3 * x], row[3 * x + 1], row[3 * x + 2]


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s is not a PNG file" % path)
    offset, header, compressed = 8, None, b""
    while offset < len(data):
        (length,) = struct.unpack_from(">I", data, offset)
        kind = data[offset + 4:offset + 8]
        body = data[offset + 8:offset + 8 + length]
        offset += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
    width, height, depth, colour_type, _, _, interlace = header
    if depth != 8 or colour_type not in (2, 6) or interlace != 0:
        raise ValueError("%s: only 8-bit RGB or RGBA PNG files without interlacing are read" % path)
    channels = 3 if colour_type == 2 else 4
    stride = width * channels
    raw = zlib.decompress(compressed)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            up_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xff
            elif kind == 2:
                line[i] = (line[i] + up) & 0xff
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xff
            elif kind == 4:
                line[i] = (line[i] + paeth(left, up, up_left)) & 0xff
        previous = line
        if channels == 4:
            line = bytearray(b for i, b in enumerate(line) if i % 4 != 3)
        rows.append(bytes(line))
    return Image(width, height, rows)


def read_bmp(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        raise ValueError("%s is not a BMP file" % path)
    (pixels_at,) = struct.unpack_from("<I", data, 10)
    _, width, height, _, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    if bits != 24 or compression != 0:
        raise ValueError("%s: only uncompressed 24-bit BMP files are read" % path)
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(abs(height)):
        start = pixels_at + y * stride
        bgr = data[start:start + 3 * width]
        rgb = bytearray(len(bgr))
        rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
        rows.append(bytes(rgb))
    if height > 0:
        rows.reverse()
    return Image(width, abs(height), rows)


def write_png(path, image):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = b"".join(b"\x00" + row for row in image.rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", image.width, image.height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def is_ink(image, x, y):
    return min(image.pixel(x, y)) >= INK_LEVEL


def text_ink(image, box):
    """The ink inside a box's outline."""
    bx, by, width, height = box
    return sum(1 for y in range(by + 1, by + height - 1) for x in range(bx + 1, bx + width - 1)
               if is_ink(image, x, y))


def outline_share(image, box):
    bx, by, width, height = box
    edge = [(x, y) for x in range(bx, bx + width) for y in (by, by + height - 1)]
    edge += [(x, y) for y in range(by + 1, by + height - 1) for x in (bx, bx + width - 1)]
    return sum(1 for x, y in edge if is_ink(image, x, y)) / len(edge)


def compare(linux, windows):
    """Returns a list of what differs; empty when the screenshots agree."""
    for name, image in (("Linux", linux), ("Windows", windows)):
        if (image.width, image.height) != (WIDTH, HEIGHT):
            return ["the %s screenshot is %d x %d, not %d x %d"
                    % (name, image.width, image.height, WIDTH, HEIGHT)]

    problems, differing, worst = [], 0, 0
    for y in range(HEIGHT):
        if linux.rows[y] == windows.rows[y]:
            continue
        differences = [abs(a - b) for a, b in zip(linux.rows[y], windows.rows[y])]
        for bx, by, width, height in VALUE_BOXES:
            if by - 1 <= y < by + height + 1:
                start, end = 3 * (bx - 1), 3 * (bx + width + 1)
                differences[start:end] = [0] * (end - start)
        worst = max(worst, max(differences))
        pixels = sorted({i // 3 for i, difference in enumerate(differences) if difference > TOLERANCE})
        if pixels and not differing:
            x = pixels[0]
            problems.append("pixel (%d, %d) is %s on Windows, %s on Linux"
                            % (x, y, windows.pixel(x, y), linux.pixel(x, y)))
        differing += len(pixels)
    print("outside the value boxes: %d pixels differ by more than %d, the largest difference is %d"
          % (differing, TOLERANCE, worst))
    if differing:
        problems.append("%d pixels outside the value boxes differ" % differing)

    for box in VALUE_BOXES:
        where = "the value box at (%d, %d)" % box[:2]
        linux_ink, windows_ink = text_ink(linux, box), text_ink(windows, box)
        outline = outline_share(windows, box)
        print("%s: text of %d ink pixels on Windows, %d on Linux; %.0f %% of its outline drawn"
              % (where, windows_ink, linux_ink, 100 * outline))
        if not INK_RATIO[0] * linux_ink <= windows_ink <= INK_RATIO[1] * linux_ink:
            problems.append("%s has text of %d ink pixels, Linux's %d" % (where, windows_ink, linux_ink))
        if outline < OUTLINE_SHARE:
            problems.append("%s has %.0f %% of its outline" % (where, 100 * outline))
    return problems


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    linux, windows = read_png(argv[1]), read_bmp(argv[2])
    write_png(argv[3], windows)
    problems = compare(linux, windows)
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
