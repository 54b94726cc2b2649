#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into corpus/<target>/. Run it again after changing
an input format; the maze-file target also takes the shipped maze file as a seed (run.sh
and the replay test hand it over), so no maze is kept here."""
import os
import re
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.join(HERE, "..", "..", "src")


def program_tunes():
    """The music strings of the program's own tune table, in its order."""
    with open(os.path.join(SRC, "sound", "tunes_data.cpp")) as f:
        text = f.read()
    body = re.search(r"tune_table\[TUNE_COUNT\]\s*=\s*\{(.*?)\};", text, re.S).group(1)
    body = re.sub(r"//[^\n]*", "", body)
    # One entry: string literals that follow each other with nothing but space between.
    literal = r'"(?:[^"\\]|\\.)*"'
    tunes = ["".join(piece[1:-1] for piece in re.findall(literal, entry))
             for entry in re.findall(rf"(?:{literal}\s*)+", body)]
    with open(os.path.join(SRC, "sound", "sound.h")) as f:
        count = re.search(r"TUNE_COUNT\s*=\s*(\d+)", f.read())
    if count is None or len(tunes) != int(count.group(1)):
        raise SystemExit("make_seeds.py: cannot read the tune table")
    return tunes


def maze_layout():
    """The maze file's sizes and offsets, as src/game/maze_layout.h defines them."""
    with open(os.path.join(SRC, "game", "maze_layout.h")) as f:
        text = f.read()
    names = {}
    for name, expr in re.findall(r"inline constexpr int (\w+) = ([^;]+);", text):
        names[name] = eval(expr, {"__builtins__": {}}, names)
    return names


TUNES = program_tunes()
LAYOUT = maze_layout()

def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def music():
    # flags: 1 music off, 2 "MB" in front, 4 "$" after, 8 a key waiting; tempo; octave.
    for i, tune in enumerate(TUNES):
        write("music", f"tune{i:02d}", bytes([0, 0, 0]) + tune.encode())
    odd = {
        "zero_tempo_and_lengths": "T0L0P0C0D$",
        "sharp_and_flat_on_e_to_b": "E#bF#-G+bA#-B#b$",
        "octave_above_seven": "O8C<C>>>>O255D$",
        "mode_letter_last": "CDEM",
        "unknown_mode": "MXC MLC MSC MNC$",
        "dots_and_long_notes": "T1L1C..P1.D$",
        "huge_numbers": "L999999999T99999O99999C$",
        "no_dollar": "CDEFGAB",
        "lower_case_and_bars": "|c d e| C D E |$",
    }
    for name, tune in odd.items():
        write("music", name, bytes([0, 0, 0]) + tune.encode())
    write("music", "background_full_queue", bytes([2, 0, 0]) + ("C64" * 200).encode() + b"$")
    write("music", "background_key_waiting", bytes([2 | 8, 0, 0]) + TUNES[1].encode())
    write("music", "silent_title", bytes([1, 0, 0]) + TUNES[0].encode())
    write("music", "slowest_tempo_high_octave", bytes([4, 1, 200]) + b"CDE")


def command_line():
    # adapter index: 0 VGA, 1 MCGA, 2 EGA, 3 CGA, 4 none found, 5 Hercules, 6 no display.
    cases = {
        "no_arguments": (0, None),
        "vga": (0, [b"/V"]),
        "cga_music_off_fast": (0, [b"/c", b"/m", b"/3"]),
        "ega_on_an_ega": (2, [b"/E"]),
        "autodetect_on_ega": (2, [b"word"]),
        "ega_on_a_cga": (3, [b"/E"]),
        "no_display": (6, [b"/V"]),
        "hercules": (5, [b"/V"]),
        "bad_switch_late": (0, [b"/c", b"/m", b"/X"]),
        "lone_slash": (0, [b"/"]),
        "dash_and_word": (1, [b"-c", b"ZARPEL", b"/1"]),
        "empty_argument": (0, [b"", b"/v"]),
    }
    for name, (adapter, args) in cases.items():
        data = bytes([adapter])
        if args is not None:
            data += b"\0".join(args)
        write("command_line", name, data)


def game():
    def header(flags, seconds=0, fraction=0, edits=()):
        out = bytes([flags]) + struct.pack(">I", seconds) + bytes([fraction, len(edits)])
        for offset, value in edits:
            out += struct.pack(">H", offset) + bytes([value])
        return out

    def keys(pairs):
        # (gap in 16 ms steps, key index) pairs; index 0-3 up/right/down/left, 8 Esc,
        # 10 space, 11-13 speeds, 14 M.
        return b"".join(bytes([gap, k]) for gap, k in pairs)

    def cell(level, col, row):
        return (level * LAYOUT["RECORD_SIZE"] + LAYOUT["CELLS_OFFSET"] + col * LAYOUT["ROWS"]
                + row)

    steer = [(60, 0), (40, 1), (40, 2), (40, 3), (90, 1), (30, 0), (70, 2), (50, 3)] * 6
    write("game", "play_steered", header(0, 1234) + keys(steer))
    write("game", "play_quit_at_once", header(0, 7) + keys([(100, 8)]))
    write("game", "play_paused_and_fast", header(0x30, 99) + keys([(80, 10), (200, 1), (20, 13)] + steer))
    write("game", "demo_vga", header(1, 4242))
    write("game", "demo_cga_music_off", header(1 | 2 | 4, 31337))
    write("game", "demo_ega_two_games", header(1 | 8 | 0x80, 5))
    write("game", "play_music_off_ega", header(2 | 8, 77) + keys(steer))
    write("game", "play_with_food_laid_ahead",
          header(0, 3, 0, [(cell(0, c, 11), 3) for c in range(2, 12)] + [(cell(0, 13, 11), 7)]) + keys(steer))
    write("game", "demo_with_a_hole_in_the_border", header(1, 9, 0, [(cell(0, 0, 5), 0)]))
    write("game", "demo_bad_cell_code", header(1, 9, 0, [(cell(3, 7, 7), 250)]))

    # Trap recipes (flag 0x40): a count, then kind, level, two bytes of cell, variant.
    def traps(*recipes):
        return bytes([len(recipes)]) + b"".join(bytes(r) for r in recipes)

    start = 3 << 2  # the way in: a transporter two cells ahead of the level's start
    write("game", "play_music_off_into_a_mirror_pair", header(0x40 | 2, 11) + traps((3, 0, 0, 0, 2 | start)) + keys(steer))
    write("game", "demo_music_off_into_a_leaking_stairs_pair",
          header(0x40 | 1 | 2, 12) + traps((2, 4, 0, 0, 1 | start | 16)))
    write("game", "demo_music_off_beside_the_centre", header(0x40 | 1 | 2, 13) + traps((0, 2, 0, 0, 4)))
    write("game", "demo_music_off_leaking_border_pair", header(0x40 | 1 | 2, 14) + traps((1, 1, 0, 10, 1 | 8 | 16 | 128)))


def maze_file():
    write("maze_file", "empty", b"")
    write("maze_file", "one_record_of_zeros", bytes(LAYOUT["RECORD_SIZE"]))
    write("maze_file", "a_whole_file_of_zeros", bytes(LAYOUT["FILE_SIZE"]))
    write("maze_file", "a_whole_file_of_walls", bytes([1]) * LAYOUT["FILE_SIZE"])


if __name__ == "__main__":
    maze_file()
    music()
    command_line()
    game()
