#!/usr/bin/python3
"""Turns the screen file of an Xvfb started with -fbdir (an X window dump,
XWD, of 32-bit pixels) into a PNG picture, with the standard library only.

    xwdtopng.py SCREEN-FILE PICTURE.png
"""
import struct
import sys
import zlib


def read_screen(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 100:
        raise ValueError("%s is no screen file" % path)
    fields = struct.unpack(">25I", data[:100])
    header, width, height = fields[0], fields[4], fields[5]
    byte_order, bits, line, colours = fields[7], fields[11], fields[12], fields[19]
    start = header + colours * 12
    if bits != 32 or byte_order != 0 or width == 0 or height == 0 or start + line * height > len(data):
        raise ValueError("%s: unexpected screen format" % path)
    rows = []
    for y in range(height):
        row = data[start + y * line:start + y * line + width * 4]
        # Pixels are blue, green, red, unused: keep red, green, blue.
        rgb = bytearray(width * 3)
        rgb[0::3] = row[2::4]
        rgb[1::3] = row[1::4]
        rgb[2::3] = row[0::4]
        rows.append(b"\0" + bytes(rgb))
    return width, height, b"".join(rows)


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def write_png(path, width, height, raw):
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 6))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    try:
        width, height, raw = read_screen(sys.argv[1])
        write_png(sys.argv[2], width, height, raw)
    except (OSError, ValueError) as e:
        sys.stderr.write("xwdtopng: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
