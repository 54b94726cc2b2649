#!/usr/bin/env python3
"""Writes src/platform/fonts_data.cpp: the small and complex stroked fonts and the 8 x 8
bitmap font, converted once from freely licensed data installed on the machine.

  Stroked fonts: the Hershey fonts as Debian's hershey-fonts-data installs them
                 (/usr/share/hershey-fonts/*.jhf).
  Bitmap font:   Lat15-VGA8 from Debian's console-setup-linux
                 (/usr/share/consolefonts/Lat15-VGA8.psf.gz).

Usage: tools/fontgen/fontgen.py [--hershey DIR] [--psf FILE] [--out FILE]

Standard library only. The build never runs this; the generated file is committed.
"""

import argparse
import gzip
import os
import sys

FIRST_CHAR = 32
LAST_CHAR = 126
GLYPHS = LAST_CHAR - FIRST_CHAR + 1

# Hershey coordinates: y grows downwards, the baseline is at 9, capitals reach -12.
HERSHEY_BASELINE = 9


def parse_jhf(path):
    """Glyphs of a .jhf file for ASCII 32 onwards: (left, right, strokes), where each stroke
    is a list of (x, y) points and a new stroke starts where the pen was lifted."""
    glyphs = []
    with open(path, encoding="ascii") as f:
        text = f.read()
    lines = [l for l in text.split("\n") if l.strip()]
    # A glyph may be continued over several lines; the pair count tells its length.
    i = 0
    while i < len(lines):
        line = lines[i]
        count = int(line[5:8])
        body = line[8:]
        while len(body) < 2 * count and i + 1 < len(lines):
            i += 1
            body += lines[i]
        i += 1
        pairs = [body[k:k + 2] for k in range(0, 2 * count, 2)]
        left = ord(pairs[0][0]) - ord("R")
        right = ord(pairs[0][1]) - ord("R")
        strokes = [[]]
        for p in pairs[1:]:
            if p == " R":
                strokes.append([])
                continue
            strokes[-1].append((ord(p[0]) - ord("R"), ord(p[1]) - ord("R")))
        strokes = [s for s in strokes if s]
        glyphs.append((left, right, strokes))
    return glyphs


def rnd(v):
    """Round half away from zero, the same on every Python."""
    return int(v + 0.5) if v >= 0 else -int(-v + 0.5)


def dedupe(points):
    out = []
    for p in points:
        if not out or out[-1] != p:
            out.append(p)
    return out


# --- The small font ------------------------------------------------------------------
#
# Simplex roman at a third of its size: capitals 7 pixels above the baseline, descenders
# 2 below. Advances are a third of Hershey's, rounded, except these, set by hand so that
# the status line's label lines its words up in front of the numbers (the label ends
# "Score:" at 35, "Len:" at 94 and the whole at 201 pixels) and digits are 6 wide.
SMALL_ADVANCES = {
    " ": 6, "0": 6, "1": 5, "2": 6, "3": 6, "4": 6, "5": 6, "6": 6, "7": 6, "8": 6, "9": 6,
    "S": 7, "c": 6, "o": 6, "r": 5, "e": 6, ":": 5, "L": 6, "n": 6, "v": 6,
}
SMALL_ASCENT = 7
SMALL_DESCENT = 2

# Marks that a third of Hershey's size turns into blobs, drawn by hand in pixels: x from the
# glyph's left edge, y from the baseline, one list of points per stroke. The "a" is drawn
# two-storey: Hershey's single-storey bowl reads as an "o" at this size.
SMALL_DRAWN = {
    "a": [[(1, -5), (3, -5), (4, -4), (4, 0)], [(4, -3), (1, -3), (0, -2), (0, -1), (1, 0), (3, 0)]],
    ",": [[(1, 0), (1, 1), (0, 2)]],
    ";": [[(1, -4), (1, -4)], [(1, 0), (1, 1), (0, 2)]],
    "'": [[(1, -7), (1, -6), (0, -5)]],
    "`": [[(0, -7), (1, -6), (1, -5)]],
    "^": [[(0, -4), (2, -6), (4, -4)]],
    "$": [[(5, -6), (4, -7), (2, -7), (1, -6), (1, -5), (2, -4), (4, -3), (5, -2), (5, -1), (4, 0),
           (2, 0), (1, -1)], [(3, -8), (3, 1)]],
    "{": [[(3, -8), (2, -7), (2, -4), (1, -3), (2, -2), (2, 1), (3, 2)]],
    "}": [[(1, -8), (2, -7), (2, -4), (3, -3), (2, -2), (2, 1), (1, 2)]],
}


def small_point(x, y, left):
    return (x - left) / 3.0, (y - HERSHEY_BASELINE) / 3.0


# --- The complex font ----------------------------------------------------------------
#
# Complex roman, one Hershey unit per pixel across; upwards stretched by 4/3 so that
# capitals stand 28 pixels tall, downwards unscaled, so descenders reach 7 below.
COMPLEX_ASCENT = 28
COMPLEX_DESCENT = 7


def complex_point(x, y, left):
    dy = y - HERSHEY_BASELINE
    return float(x - left), (dy * 4.0 / 3.0) if dy < 0 else float(dy)


def is_dot(stroke):
    """A tiny closed loop: Hershey's way of drawing a dot."""
    xs = [x for x, _ in stroke]
    ys = [y for _, y in stroke]
    return len(stroke) > 2 and max(xs) - min(xs) <= 2 and max(ys) - min(ys) <= 2


def dot_to_point(stroke):
    xs = [x for x, _ in stroke]
    ys = [y for _, y in stroke]
    return [(sum(xs) / len(xs), sum(ys) / len(ys))]


def fitted_x(strokes, left, right, advance, scale_x):
    """Maps Hershey x to pixels so that the ink spans at most advance - 1 columns, leaving
    a blank column between neighbours, and keeps the glyph's balance of side bearings."""
    xs = [x for s in strokes for x, _ in s]
    ink_min, ink_max = min(xs), max(xs)
    span = min(rnd((ink_max - ink_min) * scale_x), advance - 2)
    spare = advance - 1 - span
    lb_natural = (ink_min - left) * scale_x
    rb_natural = (right - ink_max) * scale_x
    if lb_natural + rb_natural > 0:
        lb = rnd(spare * lb_natural / (lb_natural + rb_natural))
    else:
        lb = spare // 2
    lb = max(0, min(spare, lb))
    k = span / (ink_max - ink_min) if ink_max > ink_min else 0.0
    return lambda x: lb + (x - ink_min) * k


def convert_stroked(glyphs, point, scale_x, advances, clamp_descent, fit):
    """Scales each glyph to pixels. Returns a list of (advance, ops); an op is
    (x, y, draw) with x from the glyph's left edge and y from the baseline.

    With fit, each glyph's ink is fitted into its advance less one blank column, so that
    neighbours never touch however the advances were rounded, and dots become single
    pixels: at a third of the size Hershey's little rings would be blobs."""
    out = []
    for code in range(FIRST_CHAR, LAST_CHAR + 1):
        left, right, strokes = glyphs[code - FIRST_CHAR]
        advance = advances.get(chr(code), rnd((right - left) * scale_x))
        if fit:
            strokes = [dot_to_point(s) if is_dot(s) else s for s in strokes]
        map_x = fitted_x(strokes, left, right, advance, scale_x) if fit and strokes else None
        ops = []
        for s in strokes:
            pts = []
            for x, y in s:
                px, py = point(x, y, left)
                if map_x is not None:
                    px = map_x(x)
                pts.append((rnd(px), min(clamp_descent, rnd(py))))
            pts = dedupe(pts)
            for k, (x, y) in enumerate(pts):
                ops.append((x, y, 0 if k == 0 else 1))
            if len(pts) == 1:
                ops.append((pts[0][0], pts[0][1], 1))  # a dot
        out.append((advance, ops))
    return out


# --- The bitmap font -----------------------------------------------------------------

def parse_psf1(path):
    """Rows of glyphs 32..126 of a PSF1 font with a Unicode table, looked up by code
    point."""
    with gzip.open(path) if path.endswith(".gz") else open(path, "rb") as f:
        data = f.read()
    if data[0:2] != b"\x36\x04":
        sys.exit(f"{path}: not a PSF1 font")
    mode, height = data[2], data[3]
    if height != 8:
        sys.exit(f"{path}: glyphs are {height} rows high, not 8")
    count = 512 if mode & 1 else 256
    glyph_rows = [data[4 + 8 * i: 4 + 8 * i + 8] for i in range(count)]
    by_code = {}
    if mode & 2:
        pos = 4 + 8 * count
        glyph = 0
        in_sequence = False
        while pos + 1 < len(data) and glyph < count:
            v = data[pos] | (data[pos + 1] << 8)
            pos += 2
            if v == 0xFFFF:
                glyph += 1
                in_sequence = False
            elif v == 0xFFFE:
                in_sequence = True
            elif not in_sequence:
                by_code.setdefault(v, glyph)
    else:
        by_code = {c: c for c in range(count)}
    rows = []
    for code in range(FIRST_CHAR, LAST_CHAR + 1):
        if code not in by_code:
            sys.exit(f"{path}: no glyph for U+{code:04X}")
        rows.append(glyph_rows[by_code[code]])
    return rows


# --- Output --------------------------------------------------------------------------

HEADER = """\
// Generated by tools/fontgen/fontgen.py; do not edit.
//
// The small and complex stroked fonts are converted from the Hershey fonts ("rowmans"
// and "timesr" as Debian's hershey-fonts-data installs them), scaled to pixels, with some
// advances and a few punctuation marks of the small font set by hand. Their licence asks
// for this acknowledgement:
//   - The Hershey Fonts were originally created by Dr. A. V. Hershey while working at
//     the U. S. National Bureau of Standards.
//   - The format of the Font data in this distribution was originally created by
//     James Hurt, Cognition, Inc., 900 Technology Park Drive, Billerica, MA 01821.
// The data may be converted to any format except the format distributed by the U.S. NTIS.
//
// The 8 x 8 bitmap font is glyphs 32 to 126 of Lat15-VGA8 from Debian's console-setup,
// whose console fonts are in the public domain.
//
// See NOTICE at the top of the source tree.

// clang-format off
"""


def c_char(code):
    ch = chr(code)
    if ch == "\\":
        return "backslash"
    return repr(ch)


def emit_stroked(out, prefix, glyphs):
    out.append(f"const stroke_op {prefix}_ops[] = {{")
    starts = []
    n = 0
    for code, (advance, ops) in zip(range(FIRST_CHAR, LAST_CHAR + 1), glyphs):
        starts.append(n)
        n += len(ops)
        if ops:
            out.append(f"    // {c_char(code)}")
            out.extend(wrap([f"{{{x}, {y}, {d}}}" for (x, y, d) in ops], "    "))
    out.append("};")
    out.append("")
    out.append(f"const stroke_glyph {prefix}_glyphs[{GLYPHS}] = {{")
    for code, (advance, ops), start in zip(range(FIRST_CHAR, LAST_CHAR + 1), glyphs, starts):
        out.append(f"    {{{start}, {len(ops)}, {advance}}},  // {c_char(code)}")
    out.append("};")
    out.append("")


def wrap(items, indent, width=96):
    lines, line = [], indent
    for it in items:
        if len(line) + len(it) + 2 > width and line.strip():
            lines.append(line.rstrip())
            line = indent
        line += it + ", "
    if line.strip():
        lines.append(line.rstrip())
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--hershey", default="/usr/share/hershey-fonts")
    ap.add_argument("--psf", default="/usr/share/consolefonts/Lat15-VGA8.psf.gz")
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--out", default=os.path.join(here, "..", "..", "src", "platform", "fonts_data.cpp"))
    args = ap.parse_args()

    small = convert_stroked(parse_jhf(os.path.join(args.hershey, "rowmans.jhf")), small_point,
                            1 / 3.0, SMALL_ADVANCES, SMALL_DESCENT, fit=True)
    for ch, strokes in SMALL_DRAWN.items():
        advance, _ = small[ord(ch) - FIRST_CHAR]
        ops = [(x, y, 0 if k == 0 else 1) for s in strokes for k, (x, y) in enumerate(s)]
        small[ord(ch) - FIRST_CHAR] = (advance, ops)
    complex_ = convert_stroked(parse_jhf(os.path.join(args.hershey, "timesr.jhf")), complex_point,
                               1.0, {}, COMPLEX_DESCENT, fit=False)
    bitmap = parse_psf1(args.psf)

    out = [HEADER, '#include "platform/font.h"', "", "namespace zarpel::fontdata {", ""]
    emit_stroked(out, "small", small)
    emit_stroked(out, "complex", complex_)
    out.append(f"const stroke_font small_stroked = {{{SMALL_ASCENT}, {SMALL_DESCENT}, small_glyphs, small_ops}};")
    out.append(f"const stroke_font complex_stroked = {{{COMPLEX_ASCENT}, {COMPLEX_DESCENT}, complex_glyphs, complex_ops}};")
    out.append("")
    out.append(f"// Rows top to bottom, bit 7 the leftmost pixel; characters {FIRST_CHAR} to {LAST_CHAR}.")
    out.append(f"const std::uint8_t bitmap_8x8[{GLYPHS}][8] = {{")
    for code, rows in zip(range(FIRST_CHAR, LAST_CHAR + 1), bitmap):
        out.append("    {" + ", ".join(f"0x{b:02x}" for b in rows) + f"}},  // {c_char(code)}")
    out.append("};")
    out.append("")
    out.append("}  // namespace zarpel::fontdata")
    out.append("")
    with open(args.out, "w", encoding="ascii") as f:
        f.write("\n".join(out))
    print(f"wrote {os.path.normpath(args.out)}")


if __name__ == "__main__":
    main()
