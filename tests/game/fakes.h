// Recording stand-ins for the screens and the graphics services that the rules call. They
// keep a log of every call with its virtual time and a picture of what each cell shows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/world.h"

namespace zarpel::fake {

enum class op { paint, clear, playfield, counters, high_scores, legend, bar, text };

struct call {
    explicit call(op kind) : what(kind) {}
    op what;
    int tile = 0;  // paint: the tile; counters: 1 when it redrew
    int col = 0;   // paint: the cell; bar and text: x, y
    int row = 0;
    std::string text;
    int level = 0;  // playfield, counters, end screens: the worm as it stood
    int length = 0;
    int score = 0;
    std::uint64_t at_us = 0;
};

extern std::vector<call> calls;

// The tile each playfield cell shows; TILE_BLANK after a clear.
extern int shown[PLAY_COLS][MAZE_ROWS];
// Paints aimed outside the playfield.
extern int stray_paints;

// Called at the end of every refresh_counters, that is once per tick of a game, just
// before the key poll.
extern std::function<void(worm_state&)> on_refresh;

void reset();
void blank_screen();
// The virtual time, for the log.
std::uint64_t now();

std::vector<call> of(op what);
// Cells that show the head or a body tile.
int worm_cells_shown();

}  // namespace zarpel::fake
