// Where every byte of the maze file sits: eleven level records back to back, each a start
// cell and direction, a name and a column-major grid. The game's records, the loader, the
// checks, mazetool and the tests take their sizes and offsets from here and nowhere else.
#pragma once

#include <cstddef>

namespace zarpel::mazefile {

inline constexpr int LEVELS = 11;
inline constexpr int COLS = 40;  // column 39 is stored but belongs to no playfield
inline constexpr int ROWS = 23;
inline constexpr int PLAY_COLS = COLS - 1;  // the playfield: columns 0 to 38, rows 0 to 22

// One level record.
inline constexpr int START_COL_OFFSET = 0;
inline constexpr int START_ROW_OFFSET = 1;
inline constexpr int START_DIR_OFFSET = 2;
inline constexpr int NAME_OFFSET = 3;
inline constexpr int NAME_SIZE = 20;                   // the name and at least one zero byte
inline constexpr int NAME_MAX_LENGTH = NAME_SIZE - 1;  // characters a name may hold
inline constexpr int CELLS_OFFSET = NAME_OFFSET + NAME_SIZE;
inline constexpr int CELLS_SIZE = COLS * ROWS;
inline constexpr int RECORD_SIZE = CELLS_OFFSET + CELLS_SIZE;
inline constexpr int FILE_SIZE = LEVELS * RECORD_SIZE;

// The figures every maze file in use has; a change above that moves them is a new format.
static_assert(CELLS_OFFSET == 23 && CELLS_SIZE == 920);
static_assert(RECORD_SIZE == 943);
static_assert(FILE_SIZE == 10373);

// Offset in the file of a level's record.
constexpr std::size_t record_offset(int level) {
    return std::size_t(level) * RECORD_SIZE;
}

// Offset of cell (col, row) within a record's grid.
constexpr std::size_t grid_index(int col, int row) {
    return std::size_t(col) * ROWS + std::size_t(row);
}

// Offset in the file of cell (col, row) of a level.
constexpr std::size_t cell_offset(int level, int col, int row) {
    return record_offset(level) + CELLS_OFFSET + grid_index(col, row);
}

}  // namespace zarpel::mazefile
