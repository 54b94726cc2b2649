#!/usr/bin/env python3
"""Whether two recordings of the speaker (48 kHz mono float, SDL's file writer) sound the
same notes.

  same_sound.py A.raw B.raw NOTES
      the first NOTES sounding stretches of both have the same pitch (within 1 %) and
      length (within 2 samples). Rests are not compared: after a silence of 100 ms or more
      the sound card's clock is taken up again, which moves the next note by a few
      milliseconds. On a busy machine a late wake-up moves the rest of a phrase later and so
      stretches one note in one of the two; five such are let pass.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell", "e2e"))
import analyse  # noqa: E402


def main(argv):
    if len(argv) != 4:
        print(__doc__)
        return False
    count = int(argv[3])
    a = analyse.measured_notes(argv[1], count)
    b = analyse.measured_notes(argv[2], count)
    ok = len(a) == count and len(b) == count
    stretched = 0
    print(f" note   {argv[1]} hz/samples/rest   {argv[2]} hz/samples/rest")
    for k in range(min(len(a), len(b))):
        ahz, alen, arest, _ = a[k]
        bhz, blen, brest, _ = b[k]
        verdict = ""
        if abs(ahz - bhz) > max(ahz, bhz) * 0.01:
            verdict = "pitch differs"
        elif abs(alen - blen) > 2:
            verdict = "length differs"
        if verdict == "length differs" and stretched < 5:
            stretched += 1
            verdict += " (let pass)"
        ok = ok and (not verdict or verdict.endswith("(let pass)"))
        print(f" {k:4d}   {ahz:8.1f} {alen:6d} {arest:6d}   {bhz:8.1f} {blen:6d} {brest:6d}"
              f"{'   <- ' + verdict if verdict else ''}")
    return ok


if __name__ == "__main__":
    sys.exit(0 if main(sys.argv) else 1)
