#!/usr/bin/env python3
"""Writes the three shape tables under assets/Excels/.

Format read by the game: a heading line, then shapes whose rows are cells
separated by commas ("o" a block, "x" an empty position), shapes separated by
a line of exactly four characters (",,,,"). Every line ends with CR LF. Rows
are never four characters long (cells are one character, so rows have an odd
length). Each table holds a multiple of three shapes, each within 5x5.
"""
import pathlib

BASE = [
    ["o"],                                  # dot
    ["oo"],                                 # bar of two
    ["ooo"],                                # bar of three
    ["oooo"],                               # bar of four
    ["ooooo"],                              # bar of five
    ["ox", "oo"],                           # small corner
    ["oo", "oo"],                           # square
    ["ox", "ox", "oo"],                     # L
    ["xo", "xo", "oo"],                     # J
    ["ooo", "xox"],                         # T
    ["xoo", "oox"],                         # S
    ["oox", "xoo"],                         # Z
]

NORMAL = [
    ["oxx", "oxx", "ooo"],                  # big corner (3x3)
    ["xox", "ooo", "xox"],                  # plus
    ["oxo", "ooo"],                         # U
    ["ooo", "ooo"],                         # block of six
    ["ox", "ox", "ox", "oo"],               # long L
    ["oo", "oo", "ox"],                     # P
]

HARD = [
    ["ox", "xo"],                           # two blocks on a diagonal
    ["oxx", "xox", "xxo"],                  # diagonal of three
    ["ooo", "xox", "xox"],                  # big T
    ["ooo", "ooo", "ooo"],                  # 3x3 square
    ["oox", "xox", "xoo"],                  # long zigzag
    ["oxx", "oox", "xoo"],                  # staircase
    ["oxo"],                                # bar with a gap
    ["oxo", "xox", "oxo"],                  # checker cross
    ["ooxx", "xoox", "xxoo"],               # long stair
]


def render(name, shapes):
    for s in shapes:
        assert len({len(r) for r in s}) == 1, s
        assert len(s) <= 5 and len(s[0]) <= 5, s
    assert len(shapes) % 3 == 0, name
    lines = [f"{name} shapes: o block, x empty; ,,,, separates shapes"]
    for i, shape in enumerate(shapes):
        if i:
            lines.append(",,,,")
        for row in shape:
            line = ",".join(row)
            assert len(line) != 4
            lines.append(line)
    return "".join(line + "\r\n" for line in lines)


def main():
    out = pathlib.Path(__file__).resolve().parent.parent / "assets" / "Excels"
    out.mkdir(parents=True, exist_ok=True)
    for file, name, shapes in (("BaseShapeConfig.txt", "Base", BASE),
                               ("NormalShapeConfig.txt", "Normal", NORMAL),
                               ("HardShapeConfig.txt", "Hard", HARD)):
        (out / file).write_bytes(render(name, shapes).encode("ascii"))


if __name__ == "__main__":
    main()
