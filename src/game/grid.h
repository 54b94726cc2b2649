// The one way the rules touch a level's grid and paint its cells. A cell outside the
// playfield, or on a level the table does not hold, reads as a wall and is never written
// or painted, so no rule can reach past the maze table whatever a maze file holds.
#pragma once

#include <cstdint>

#include "game/world.h"

namespace zarpel::grid {

inline bool in_table(int level) {
    return level >= 0 && level < MAZE_LEVELS;
}

inline bool in_playfield(int col, int row) {
    return col >= 0 && col < PLAY_COLS && row >= 0 && row < MAZE_ROWS;
}

inline std::uint8_t get(int level, int col, int row) {
    if (!in_table(level) || !in_playfield(col, row)) return CELL_WALL;
    return maze_table[level].cell(col, row);
}

inline void set(int level, int col, int row, std::uint8_t code) {
    if (in_table(level) && in_playfield(col, row)) maze_table[level].cell(col, row) = code;
}

// The code a move or the autopilot acts on: stairs that lead off the table stop the worm
// like a wall.
inline std::uint8_t effective(int level, int col, int row) {
    std::uint8_t code = get(level, col, row);
    if (code == CELL_DOWNSTAIRS && !in_table(level + 1)) return CELL_WALL;
    if (code == CELL_UPSTAIRS && !in_table(level - 1)) return CELL_WALL;
    return code;
}

// paint_cell for cells of the playfield only.
void paint(int tile, int col, int row);

}  // namespace zarpel::grid
