"""The picture in a terminal, read back from `tmux capture-pane -e -p`: each character cell's
upper and lower colour as the half blocks draw them, and the text written in characters."""
import re

SGR = re.compile(r"\x1b\[([0-9;]*)m")
DEFAULT = None


class Grid(list):
    """Rows of cells; .text holds each row's characters, a blank for a cell of blocks."""
    text = ()


def parse(text, width):
    """Rows of cells, each (top, bottom) as 0xRRGGBB or None for the terminal's default; a
    character shows as its background."""
    grid = Grid()
    rows_text = []
    for line in text.split("\n"):
        fg = bg = DEFAULT
        row = []
        chars = []
        i = 0
        while i < len(line):
            m = SGR.match(line, i)
            if m:
                fg, bg = apply(m.group(1), fg, bg)
                i = m.end()
                continue
            ch = line[i]
            i += 1
            chars.append(ch if ch not in "\u2580\u2584\u2588" else " ")
            if ch == "\u2580":
                row.append((fg, bg))
            elif ch == "\u2584":
                row.append((bg, fg))
            elif ch == "\u2588":
                row.append((fg, fg))
            else:
                row.append((bg, bg))
        row += [(DEFAULT, DEFAULT)] * (width - len(row))
        grid.append(row[:width])
        rows_text.append("".join(chars))
    grid.text = rows_text
    return grid


def apply(params, fg, bg):
    p = [int(x) if x else 0 for x in params.split(";")] if params else [0]
    i = 0
    while i < len(p):
        if p[i] == 0:
            fg = bg = DEFAULT
        elif p[i] in (38, 48) and i + 4 < len(p) + 0 and p[i + 1] == 2:
            c = (p[i + 2] << 16) | (p[i + 3] << 8) | p[i + 4]
            if p[i] == 38:
                fg = c
            else:
                bg = c
            i += 4
        elif p[i] == 39:
            fg = DEFAULT
        elif p[i] == 49:
            bg = DEFAULT
        i += 1
    return fg, bg


def pixels(grid):
    """The half-block pixels, two rows per character row; None for the default colour."""
    out = []
    for row in grid:
        out.append([c[0] for c in row])
        out.append([c[1] for c in row])
    return out


def write_ppm(path, px):
    h = len(px)
    w = len(px[0]) if h else 0
    with open(path, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (w, h))
        for row in px:
            for c in row:
                c = 0 if c is None else c
                f.write(bytes(((c >> 16) & 255, (c >> 8) & 255, c & 255)))
