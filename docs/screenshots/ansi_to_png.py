#!/usr/bin/env python3
"""Renders a tmux pane captured with `capture-pane -e -p -N` to a PNG through ImageMagick.

    ansi_to_png.py CAPTURE COLUMNS ROWS OUTPUT.png

The capture's SGR colours and attributes and its DEC line-drawing characters (between SO and
SI) are drawn cell by cell: backgrounds as rectangles, line drawing as strokes, every other
character as a glyph of DejaVu Sans Mono, so that the picture keeps the terminal's grid.
"""
import re
import subprocess
import sys
import tempfile

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
BOLD_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"
CELL_WIDTH, CELL_HEIGHT, POINT_SIZE, BASELINE = 9, 18, 14, 14

DEFAULT_FOREGROUND, DEFAULT_BACKGROUND = "#d0d0d0", "#1c1c1c"
PALETTE = ["#000000", "#cd3131", "#0dbc79", "#e5e510", "#2472c8", "#bc3fbc", "#11a8cd", "#e5e5e5",
           "#666666", "#f14c4c", "#23d18b", "#f5f543", "#3b8eea", "#d670d6", "#29b8db", "#ffffff"]

# Where each DEC line-drawing character reaches from the cell's middle: left, right, up, down.
LINES = {"j": "lu", "k": "ld", "l": "rd", "m": "ru", "n": "lrud", "q": "lr", "t": "rud", "u": "lud",
         "v": "lru", "w": "lrd", "x": "ud"}
UNICODE_LINES = {"┘": "j", "┐": "k", "┌": "l", "└": "m", "┼": "n", "─": "q", "├": "t", "┤": "u",
                 "┴": "v", "┬": "w", "│": "x"}


def colour_256(n):
    if n < 16:
        return PALETTE[n]
    if n < 232:
        n -= 16
        steps = [0, 95, 135, 175, 215, 255]
        return "#%02x%02x%02x" % (steps[n // 36], steps[n // 6 % 6], steps[n % 6])
    grey = 8 + (n - 232) * 10
    return "#%02x%02x%02x" % (grey, grey, grey)


class Pen:
    def __init__(self):
        self.reset()

    def reset(self):
        self.foreground = None
        self.background = None
        self.bold = self.dim = self.underline = self.reverse = False

    def apply(self, codes):
        codes = codes or [0]
        i = 0
        while i < len(codes):
            c = codes[i]
            if c == 0:
                self.reset()
            elif c == 1:
                self.bold = True
            elif c == 2:
                self.dim = True
            elif c == 4:
                self.underline = True
            elif c == 7:
                self.reverse = True
            elif c == 22:
                self.bold = self.dim = False
            elif c == 24:
                self.underline = False
            elif c == 27:
                self.reverse = False
            elif 30 <= c <= 37:
                self.foreground = c - 30
            elif c == 39:
                self.foreground = None
            elif 40 <= c <= 47:
                self.background = c - 40
            elif c == 49:
                self.background = None
            elif 90 <= c <= 97:
                self.foreground = c - 90 + 8
            elif 100 <= c <= 107:
                self.background = c - 100 + 8
            elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
                if c == 38:
                    self.foreground = ("256", codes[i + 2])
                else:
                    self.background = ("256", codes[i + 2])
                i += 2
            i += 1

    def colours(self):
        def resolve(value, default, bright):
            if value is None:
                return default
            if isinstance(value, tuple):
                return colour_256(value[1])
            if bright and value < 8:
                value += 8
            return PALETTE[value]

        foreground = resolve(self.foreground, DEFAULT_FOREGROUND, self.bold)
        background = resolve(self.background, DEFAULT_BACKGROUND, False)
        if self.reverse:
            foreground, background = background, foreground
        if self.dim:
            foreground = mix(foreground, background)
        return foreground, background


def mix(a, b):
    pa = [int(a[i:i + 2], 16) for i in (1, 3, 5)]
    pb = [int(b[i:i + 2], 16) for i in (1, 3, 5)]
    return "#%02x%02x%02x" % tuple((x + y) // 2 for x, y in zip(pa, pb))


def read_cells(text, columns, rows):
    blank = (" ", DEFAULT_FOREGROUND, DEFAULT_BACKGROUND, False, False, False)
    grid = [[blank] * columns for _ in range(rows)]
    pen = Pen()
    graphics = False
    for row, line in enumerate(text.split("\n")[:rows]):
        column = 0
        for token in re.finditer(r"\x1b\[([0-9;]*)m|\x1b[()][0B]|\x0e|\x0f|.", line):
            if token.group(0).startswith("\x1b["):
                pen.apply([int(c) for c in token.group(1).split(";") if c != ""])
                continue
            if token.group(0) == "\x0e" or token.group(0) == "\x1b(0":
                graphics = True
                continue
            if token.group(0) == "\x0f" or token.group(0) == "\x1b(B":
                graphics = False
                continue
            if token.group(0).startswith("\x1b"):
                continue
            if column < columns:
                char = token.group(0)
                is_line = graphics and char in LINES
                if char in UNICODE_LINES:
                    char, is_line = UNICODE_LINES[char], True
                foreground, background = pen.colours()
                grid[row][column] = (char, foreground, background, pen.bold, pen.underline, is_line)
            column += 1
    return grid


def mvg_text(char):
    return char.replace("\\", "\\\\").replace("'", "\\'").replace("%", "%%")


def draw(grid, columns, rows):
    width, height = columns * CELL_WIDTH, rows * CELL_HEIGHT
    out = ["viewbox 0 0 %d %d" % (width, height), "stroke-antialias 1", "text-antialias 1",
           "font-size %d" % POINT_SIZE, "fill '%s'" % DEFAULT_BACKGROUND,
           "rectangle 0,0 %d,%d" % (width, height)]
    for row, cells in enumerate(grid):
        y = row * CELL_HEIGHT
        for column, (char, foreground, background, bold, underline, is_line) in enumerate(cells):
            x = column * CELL_WIDTH
            if background != DEFAULT_BACKGROUND:
                out.append("fill '%s' stroke none rectangle %d,%d %d,%d"
                           % (background, x, y, x + CELL_WIDTH - 1, y + CELL_HEIGHT - 1))
            middle_x, middle_y = x + CELL_WIDTH // 2, y + CELL_HEIGHT // 2
            if is_line:
                ends = {"l": (x, middle_y), "r": (x + CELL_WIDTH, middle_y),
                        "u": (middle_x, y), "d": (middle_x, y + CELL_HEIGHT)}
                for way in LINES[char]:
                    end_x, end_y = ends[way]
                    out.append("stroke '%s' stroke-width 1 fill none line %d,%d %d,%d"
                               % (foreground, middle_x, middle_y, end_x, end_y))
            elif char != " ":
                out.append("stroke none fill '%s' font '%s' text %d,%d '%s'"
                           % (foreground, BOLD_FONT if bold else FONT, x, y + BASELINE, mvg_text(char)))
            if underline:
                out.append("stroke '%s' stroke-width 1 line %d,%d %d,%d"
                           % (foreground, x, y + CELL_HEIGHT - 2, x + CELL_WIDTH - 1, y + CELL_HEIGHT - 2))
    return "\n".join(out) + "\n", width, height


def main():
    capture, columns, rows, output = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    with open(capture, encoding="utf-8", errors="replace") as f:
        grid = read_cells(f.read(), columns, rows)
    mvg, width, height = draw(grid, columns, rows)
    with tempfile.NamedTemporaryFile("w", suffix=".mvg", delete=False) as f:
        f.write(mvg)
        path = f.name
    subprocess.run(["convert", "-size", "%dx%d" % (width, height), "mvg:" + path, "-strip",
                    "-colors", "64", output], check=True)


if __name__ == "__main__":
    main()
