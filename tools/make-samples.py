#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes the sample XPM files under samples/ (run: /usr/bin/python3 tools/make-samples.py).

Every sample is drawn here from scratch, one per variant of the format that
xpmconv and the module must handle. The output is deterministic, so running
the script again reproduces the committed files byte for byte.
"""

import gzip
import io
import os
import sys

# Printable characters that need no escaping inside a C string.
CODE_ALPHABET = ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                 "0123456789")


def code(index, cpp):
    """The cpp-character code of colour number index."""
    chars = []
    for _ in range(cpp):
        chars.append(CODE_ALPHABET[index % len(CODE_ALPHABET)])
        index //= len(CODE_ALPHABET)
    return "".join(chars)


def c_array(name, comment, values, colors, rows, extensions=()):
    """An XPM 3 file: header, comment, values, colour lines, rows, extensions."""
    lines = [values] + colors + rows + list(extensions)
    out = ["/* XPM */", "/* %s */" % comment, "static char *%s[] = {" % name]
    out += ['"%s",' % line for line in lines[:-1]]
    out.append('"%s"' % lines[-1])
    out.append("};")
    return "\n".join(out) + "\n"


def icon():
    """16x16 smiley: named colours (one with a space in its name) and None."""
    colors = [". c None", "k c black", "y c Yellow", "r c red", "w c White",
              "p c Hot Pink"]
    rows = []
    for y in range(16):
        row = []
        for x in range(16):
            dx, dy = x - 7.5, y - 7.5
            d2 = dx * dx + dy * dy
            ch = "."
            if d2 <= 7.6 ** 2:
                ch = "k"
            if d2 <= 6.6 ** 2:
                ch = "y"
            if (x, y) in ((5, 5), (10, 5), (5, 6), (10, 6)):
                ch = "k"
            if (x, y) in ((5, 4), (10, 4)):
                ch = "w"
            if (x, y) in ((3, 8), (12, 8)):
                ch = "p"
            if y == 10 and 5 <= x <= 10 or y == 9 and x in (4, 11):
                ch = "r"
            row.append(ch)
        rows.append("".join(row))
    return c_array("icon", "16x16 smiley: named colours and None",
                   "16 16 %d 1" % len(colors), colors, rows)


def gradient():
    """64x64, 128 colours in hexadecimal, so two characters per pixel."""
    colors, rows = [], []
    for gy in range(16):
        for rx in range(8):
            index = gy * 8 + rx
            red, green, blue = rx * 255 // 7, gy * 255 // 15, 0x80
            colors.append("%s c #%02X%02X%02X" % (code(index, 2), red, green, blue))
    for y in range(64):
        rows.append("".join(code((y // 4) * 8 + x // 8, 2) for x in range(64)))
    return c_array("gradient", "64x64 gradient: 128 hex colours, 2 characters per pixel",
                   "64 64 %d 2" % len(colors), colors, rows)


def xpm2():
    """24x12 stripes in XPM 2 natural syntax, 1- and 4-digit hex channels."""
    colors = ["r c #f00", "g c #0000ffff0000", "b c #00f", "w c #FFFFFFFFFFFF"]
    rows = []
    for y in range(12):
        band = "rgbw"[y // 3]
        rows.append("".join(band if (x + y) % 8 else "w" for x in range(24)))
    lines = ["! XPM2", "! 24x12 stripes: natural syntax, short and long hex colours",
             "24 12 4 1"] + colors + rows
    return "\n".join(lines) + "\n"


def xpm1():
    """16x16 in the XPM 1 format of old X11 bitmaps: #define lines, two arrays."""
    colors = [("a", "#ff0000"), ("b", "#ffffff"), ("c", "#000080")]
    rows = []
    for y in range(16):
        row = ""
        for x in range(16):
            if x in (0, 15) or y in (0, 15):
                row += "c"
            elif x == y or x == 15 - y:
                row += "a"
            else:
                row += "b"
        rows.append(row)
    out = ["#define icon_format 1", "#define icon_width 16", "#define icon_height 16",
           "#define icon_ncolors %d" % len(colors), "#define icon_chars_per_pixel 1",
           "static char *icon_colors[] = {"]
    out.append(",\n".join('"%s", "%s"' % pair for pair in colors))
    out.append("};")
    out.append("static char *icon_pixels[] = {")
    out.append(",\n".join('"%s"' % row for row in rows))
    out.append("};")
    return "\n".join(out) + "\n"


def rings():
    """32x32 concentric rings, hex colours; written gzip-compressed."""
    colors = ["a c #1E90FF", "b c #FFFFFF", "c c #FF8C00", "d c #202020"]
    rows = []
    for y in range(32):
        row = ""
        for x in range(32):
            d2 = (x - 15.5) ** 2 + (y - 15.5) ** 2
            row += "abcd"[int(d2 ** 0.5) // 4 % 4]
        rows.append(row)
    return c_array("rings", "32x32 rings, stored gzip-compressed",
                   "32 32 %d 1" % len(colors), colors, rows)


def hotspot():
    """16x16 crosshair cursor with a hotspot and an XPMEXT extension section."""
    colors = ["  c None", "x c #000000", "o c #FFFFFF"]
    rows = []
    for y in range(16):
        row = ""
        for x in range(16):
            if x == 7 or y == 7:
                row += "x"
            elif x in (6, 8) and y != 7 or y in (6, 8) and x != 7:
                row += "o"
            else:
                row += " "
        rows.append(row)
    extensions = ["XPMEXT origin drawn by tools/make-samples.py",
                  "XPMEXT notes", "a crosshair cursor", "hotspot at its centre",
                  "XPMENDEXT"]
    return c_array("crosshair", "16x16 cursor: hotspot at 7,7 and an extension section",
                   "16 16 %d 1 7 7 XPMEXT" % len(colors), colors, rows, extensions)


def keys():
    """20x10 bands whose colour entries use the c, g, g4, m and s keys."""
    colors = ["a s background m white g4 #FFFFFF g grey75 c #C0C0C0",
              "b m black",
              "c g #808080",
              "d g4 #404040 m white",
              "e c #0000FF m black s accent"]
    rows = ["".join("abcde"[x // 4] for x in range(20)) for _ in range(10)]
    return c_array("keys", "20x10 bands: colour entries with c, g, g4, m and s keys",
                   "20 10 %d 1" % len(colors), colors, rows)


SAMPLES = [
    ("icon.xpm", icon),
    ("gradient.xpm", gradient),
    ("stripes-xpm2.xpm", xpm2),
    ("frame-xpm1.xpm", xpm1),
    ("rings.xpm.gz", rings),
    ("crosshair-hotspot.xpm", hotspot),
    ("keys.xpm", keys),
]


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "samples")
    os.makedirs(out_dir, exist_ok=True)
    for name, make in SAMPLES:
        text = make().encode("ascii")
        path = os.path.join(out_dir, name)
        if name.endswith(".gz"):
            buffer = io.BytesIO()
            # A fixed mtime and no file name keep the bytes reproducible.
            with gzip.GzipFile(filename="", mode="wb", fileobj=buffer, mtime=0) as packed:
                packed.write(text)
            text = buffer.getvalue()
        with open(path, "wb") as f:
            f.write(text)
        print(path)


if __name__ == "__main__":
    main()
