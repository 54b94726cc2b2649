#!/usr/bin/env python3
"""Whether two screenshots of the same window show the same picture.

  same_picture.py A.ppm B.ppm MIN_SHARE
      the two binary PPMs have the same size and no less than MIN_SHARE (0 to 1) of their
      pixels are equal. Exit status 0 when they do; the share is printed either way.
"""
import sys


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(f"{path}: not an 8-bit binary PPM")
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[pos + 1:pos + 1 + w * h * 3]


def main(argv):
    if len(argv) != 4:
        print(__doc__)
        return False
    aw, ah, a = read_ppm(argv[1])
    bw, bh, b = read_ppm(argv[2])
    if (aw, ah) != (bw, bh):
        print(f"{argv[2]}: {bw}x{bh}, {argv[1]}: {aw}x{ah}")
        return False
    same = sum(1 for i in range(0, len(a), 3) if a[i:i + 3] == b[i:i + 3])
    share = same / (aw * ah)
    print(f"{argv[2]}: {share:.5f} of the pixels as in {argv[1]}")
    return share >= float(argv[3])


if __name__ == "__main__":
    sys.exit(0 if main(sys.argv) else 1)
