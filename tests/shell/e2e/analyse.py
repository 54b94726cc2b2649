#!/usr/bin/env python3
"""Holds what the desktop window showed and sounded against the headless machine's view.

  analyse.py picture REF.ppm SHOT.ppm MIN_MATCH
      the screenshot, sampled at the centre of every framebuffer pixel, matches the
      reference picture at no less than MIN_MATCH (0 to 1) of the pixels.
  analyse.py steer BEFORE.ppm AFTER.ppm FB_WIDTH FB_HEIGHT CELL_WIDTH up|right
      the worm's new cells between two screenshots run that way (a column of them for up,
      a row for right).
  analyse.py lengths RAW_F32
      counts of the sounding and silent stretches in the recorded sound, in samples
      (for measurements; always succeeds).
  analyse.py audio RAW_F32 SPEAKER_TXT NOTES
      the first NOTES notes in the recorded sound (48 kHz mono float) have the pitches and
      lengths of the speaker changes in SPEAKER_TXT ("at_us hz" lines).
Exit status 0 when the check holds; it prints what it measured either way.
"""
import array
import sys
from collections import Counter

RATE = 48000


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while data[pos:pos + 1] not in (b"\n", b""):
                pos += 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError(f"{path}: not an 8-bit P6 picture")
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[pos + 1:pos + 1 + w * h * 3]


def picture_rect(win_w, win_h):
    """The 4:3 area the desktop host draws into, as it places it."""
    w = win_w
    h = round(w * 3 / 4)
    if h > win_h:
        h = win_h
        w = round(h * 4 / 3)
    return (win_w - w) // 2, (win_h - h) // 2, w, h


def sampler(shot, fb_w, fb_h):
    sw, sh, pixels = shot
    rx, ry, rw, rh = picture_rect(sw, sh)

    def at(x, y):
        px = rx + int((x + 0.5) * rw / fb_w)
        py = ry + int((y + 0.5) * rh / fb_h)
        i = (py * sw + px) * 3
        return pixels[i], pixels[i + 1], pixels[i + 2]

    return at


def close(a, b, tolerance=24):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def check_picture(ref_path, shot_path, min_match):
    fb_w, fb_h, ref = read_ppm(ref_path)
    at = sampler(read_ppm(shot_path), fb_w, fb_h)
    matched = 0
    for y in range(fb_h):
        for x in range(fb_w):
            i = (y * fb_w + x) * 3
            if close(at(x, y), (ref[i], ref[i + 1], ref[i + 2])):
                matched += 1
    share = matched / (fb_w * fb_h)
    print(f"{shot_path}: {share:.4f} of {fb_w}x{fb_h} pixels match {ref_path}")
    return share >= min_match


def check_steer(before_path, after_path, fb_w, fb_h, cell_w, direction):
    before = sampler(read_ppm(before_path), fb_w, fb_h)
    after = sampler(read_ppm(after_path), fb_w, fb_h)
    new_cells = []
    for row in range(23):
        for col in range(39):
            # The middle pixels of the cell's box.
            pts = [(col * cell_w + 4 + dx, row * 8 + 14 + dy) for dx in (cell_w // 2 - 1, cell_w // 2)
                   for dy in (3, 4)]
            was_empty = all(before(x, y) == (0, 0, 0) for x, y in pts)
            now_filled = any(after(x, y) != (0, 0, 0) for x, y in pts)
            if was_empty and now_filled:
                new_cells.append((col, row))
    print(f"new cells between the screenshots: {new_cells}")
    # The worm keeps moving while the key travels, so a few new cells may lie on its old
    # line; a turn shows as a run of at least three new cells across that line.
    if direction == "up":
        run = max(Counter(c for c, _ in new_cells).values(), default=0)
    else:
        run = max(Counter(r for _, r in new_cells).values(), default=0)
    return run >= 3


def expected_notes(speaker_path):
    """(hz, samples, rest samples after it) from the speaker's change log."""
    changes = []
    with open(speaker_path) as f:
        for line in f:
            at, hz = line.split()
            changes.append((int(at), int(hz)))
    notes = []
    for (at, hz), (nxt, nhz) in zip(changes, changes[1:]):
        if hz == 0:
            if notes:
                notes[-1][2] += (nxt - at) * RATE // 1_000_000
            continue
        notes.append([hz, (nxt - at) * RATE // 1_000_000, 0])
    return notes


def measured_notes(raw_path, limit):
    samples = array.array("f")
    with open(raw_path, "rb") as f:
        samples.frombytes(f.read())
    if sys.byteorder != "little":
        samples.byteswap()
    level = max((abs(s) for s in samples[: RATE * 60]), default=0)
    threshold = level / 8
    quiet_run = 16  # longer than any edge of a square wave, shorter than any rest
    bursts = []
    i, n = 0, len(samples)
    while i < n and len(bursts) < limit + 1:
        while i < n and abs(samples[i]) < threshold:
            i += 1
        if i >= n:
            break
        start = last = i
        quiet = 0
        while i < n and quiet < quiet_run:
            if abs(samples[i]) >= threshold:
                last = i
                quiet = 0
            else:
                quiet += 1
            i += 1
        # Pitch from the zero crossings inside the burst, placed between samples.
        crossings = []
        for k in range(start + 1, last):
            a, b = samples[k - 1], samples[k]
            if (a < 0) != (b < 0):
                crossings.append(k - 1 + a / (a - b))
        hz = 0.0
        if len(crossings) >= 3:
            hz = (len(crossings) - 1) / 2 / ((crossings[-1] - crossings[0]) / RATE)
        bursts.append([hz, last - start, 0, start])
    for b, nxt in zip(bursts, bursts[1:]):
        b[2] = nxt[3] - (b[3] + b[1])
    return bursts[:limit]


def check_audio(raw_path, speaker_path, count):
    want = expected_notes(speaker_path)
    got = measured_notes(raw_path, count)
    ok = len(got) == count and len(want) >= count
    # A stall of the whole machine of more than 50 ms is absorbed by the program, not raced
    # after: the note or rest it falls into comes out longer by the stall. Anything else
    # must be exact to a sample or two, and a rest never shorter (a late phrase is moved
    # later, never cut).
    stall = RATE * 50 // 1000
    stalls = 0
    print(" note   expected hz/samples/rest   recorded hz/samples/rest")
    for k in range(min(count, len(got), len(want))):
        ehz, elen, erest = want[k]
        ghz, glen, grest, _ = got[k]
        verdict = ""
        if abs(ghz - ehz) > ehz * 0.01:
            verdict = "pitch differs"
        elif abs(glen - elen) > 2:
            verdict = "stretched by a stall" if glen > elen + stall else "length differs"
        elif k < count - 1 and erest > 0 and grest < erest - 2:
            verdict = "rest cut short"
        if verdict == "stretched by a stall":
            stalls += 1
        elif verdict:
            ok = False
        print(f" {k:4d}   {ehz:6d} {elen:6d} {erest:6d}        {ghz:8.1f} {glen:6d} {grest:6d}"
              f"{'   <- ' + verdict if verdict else ''}")
    if stalls > 2:
        print(f"{stalls} notes stretched: more than machine stalls explain")
        ok = False
    return ok


def print_lengths(raw_path):
    bursts = measured_notes(raw_path, 10**9)
    notes = Counter(b[1] for b in bursts)
    rests = Counter(b[2] for b in bursts[:-1])
    print(f"{len(bursts)} sounding stretches; most common lengths in samples (count):")
    print("  sound: " + ", ".join(f"{n} ({c})" for n, c in notes.most_common(8)))
    print("  rest:  " + ", ".join(f"{n} ({c})" for n, c in rests.most_common(8)))
    return True


def main(argv):
    if len(argv) >= 3 and argv[1] == "lengths":
        return print_lengths(argv[2])
    if len(argv) >= 5 and argv[1] == "picture":
        return check_picture(argv[2], argv[3], float(argv[4]))
    if len(argv) >= 8 and argv[1] == "steer":
        return check_steer(argv[2], argv[3], int(argv[4]), int(argv[5]), int(argv[6]), argv[7])
    if len(argv) >= 5 and argv[1] == "audio":
        return check_audio(argv[2], argv[3], int(argv[4]))
    print(__doc__)
    return False


if __name__ == "__main__":
    sys.exit(0 if main(sys.argv) else 1)
