#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Regenerates the X11 rows of the colour name table in src/read/color_name_table.cc.

Run: /usr/bin/python3 tools/x11-color-names.py [RGB_TXT]
     /usr/bin/python3 tools/x11-color-names.py --readme [RGB_TXT]

With --readme, the table is read, not written, and docs/reading.md's list of the
module's own names that X11 gives another value (and of those X11 lacks) is
made again between its two marker lines.

The module's own 234 names (rows written with Rgb(...)) are kept exactly as
they stand. Every name of X11's colour database (default
/usr/share/X11/rgb.txt, from Debian's x11-common) that does not already match
one of them after the lookup's normalisation (spaces removed, letter case
folded, the first "grey" read as "gray") is added as a row written with
X11Rgb(...), with X11's values, spelled as rgb.txt spells it without spaces.
All rows are then sorted as the lookup's binary search needs them: by the
lower-cased name, byte by byte, a proper prefix first. Rows from an earlier
run are dropped and made again, so the script can be run any number of times.
"""

import re
import sys

TABLE_SOURCE = "src/read/color_name_table.cc"
ROW = re.compile(r'^    \{"(\w+)", (Rgb|X11Rgb)\((\d+), (\d+), (\d+)\)\},$')


def normalise(name):
    """The lookup's form of a name: no spaces, lower case, first grey as gray."""
    folded = name.replace(" ", "").lower()
    at = folded.find("grey")
    return folded if at < 0 else folded[:at + 2] + "a" + folded[at + 3:]


def read_x11_names(path):
    """{normalised name: (spelling, (r, g, b))}: the first spelling that is the
    normalised name itself apart from letter case (so "DarkGray", not "DarkGrey"
    or "dark gray"), else the first one."""
    names = {}
    with open(path, encoding="ascii") as rgb:
        for line in rgb:
            if line.startswith("!") or not line.strip():
                continue
            red, green, blue, name = line.split(None, 3)
            name = name.strip()
            key = normalise(name)
            value = (int(red), int(green), int(blue))
            known = names.get(key)
            if known and known[1] != value:
                sys.exit(f"rgb.txt gives two values for {key}")
            if known is None or (known[0].lower() != key and name.lower() == key):
                names[key] = (name, value)
    return names


README = "docs/reading.md"
README_START = "<!-- own colour names against X11's: made by tools/x11-color-names.py --readme -->"
README_END = "<!-- end of the own colour names against X11's -->"


def write_readme(own, x11, rgb_txt):
    """Makes docs/reading.md's list of own names whose value X11 gives otherwise."""
    differing = [(name, value, x11[key][1]) for key, (name, _, value) in sorted(own.items())
                 if key in x11 and x11[key][1] != value]
    lacking = [name for key, (name, _, _) in sorted(own.items()) if key not in x11]
    rows = ["| Name | Module | X11 | Name | Module | X11 |", "|---|---|---|---|---|---|"]
    half = (len(differing) + 1) // 2
    rgb = lambda value: ", ".join(str(c) for c in value)
    for left, right in zip(differing[:half], differing[half:] + [None]):
        cells = [f"`{left[0]}`", rgb(left[1]), rgb(left[2])]
        cells += [f"`{right[0]}`", rgb(right[1]), rgb(right[2])] if right else ["", "", ""]
        rows.append("| " + " | ".join(cells) + " |")
    block = [README_START, ""] + rows + [
        "",
        f"{len(differing)} of the module's {len(own)} names have another value in X11's `rgb.txt`;"
        " X11 lacks " + ", ".join(f"`{name}`" for name in lacking) + ".",
        "", README_END]
    with open(README, encoding="utf-8") as f:
        text = f.read().split("\n")
    if README_START not in text or README_END not in text:
        sys.exit(f"{README}: no marker lines for the colour names")
    start, end = text.index(README_START), text.index(README_END)
    text[start:end + 1] = block
    with open(README, "w", encoding="utf-8") as f:
        f.write("\n".join(text))
    print(f"{README}: {len(differing)} own names with another value in {rgb_txt}")


def main():
    args = sys.argv[1:]
    readme = args[:1] == ["--readme"]
    if readme:
        args = args[1:]
    rgb_txt = args[0] if args else "/usr/share/X11/rgb.txt"
    with open(TABLE_SOURCE, encoding="ascii") as f:
        lines = f.read().split("\n")
    rows = [i for i, line in enumerate(lines) if ROW.match(line)]
    first, last = rows[0], rows[-1]
    if rows != list(range(first, last + 1)):
        sys.exit(f"{TABLE_SOURCE}: the table's rows are not one block")

    own = {}
    for line in lines[first:last + 1]:
        name, kind, *channels = ROW.match(line).groups()
        if kind == "Rgb":
            own[normalise(name)] = (name, "Rgb", tuple(int(c) for c in channels))
    if len(own) != 234:
        sys.exit(f"{TABLE_SOURCE}: expected the 234 own names, found {len(own)}")
    if readme:
        write_readme(own, read_x11_names(rgb_txt), rgb_txt)
        return

    merged = dict(own)
    for key, (name, value) in read_x11_names(rgb_txt).items():
        if key in own:
            continue
        # The lookup compares its normalised query with the stored name folded,
        # so a stored name must already be in that form apart from letter case.
        if name.lower() != key or not name.isalnum():
            sys.exit(f"rgb.txt: no usable spelling for {key}")
        merged[key] = (name, "X11Rgb", value)

    table = [f'    {{"{name}", {kind}({r}, {g}, {b})}},'
             for key, (name, kind, (r, g, b)) in sorted(merged.items())]
    lines[first:last + 1] = table
    text = "\n".join(lines)
    text = re.sub(r"(ColorNameTable\[0\]\) == )\d+",
                  lambda m: m.group(1) + str(len(table)), text)
    with open(TABLE_SOURCE, "w", encoding="ascii") as f:
        f.write(text)
    print(f"{TABLE_SOURCE}: {len(own)} own names, {len(table) - len(own)} from {rgb_txt}")


if __name__ == "__main__":
    main()
