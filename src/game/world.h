// The records that the whole game shares: the maze table, the cell codes, tiles,
// directions, the one worm record and the global settings and flags.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/maze_layout.h"
#include "platform/dos.h"

namespace zarpel {

// The rules' names for the maze file's layout.
inline constexpr int MAZE_LEVELS = mazefile::LEVELS;
inline constexpr int MAZE_COLS = mazefile::COLS;
inline constexpr int MAZE_ROWS = mazefile::ROWS;
inline constexpr int PLAY_COLS = mazefile::PLAY_COLS;
inline constexpr int LEVEL_NAME_SIZE = mazefile::NAME_SIZE;
inline constexpr int LEVEL_RECORD_SIZE = mazefile::RECORD_SIZE;
inline constexpr int MAZE_FILE_SIZE = mazefile::FILE_SIZE;

// Cell codes.
inline constexpr std::uint8_t CELL_EMPTY = 0;
inline constexpr std::uint8_t CELL_WALL = 1;
inline constexpr std::uint8_t CELL_TRANSPORTER = 2;
inline constexpr std::uint8_t CELL_FOOD = 3;
inline constexpr std::uint8_t CELL_MEGA_FOOD = 4;
inline constexpr std::uint8_t CELL_DOWNSTAIRS = 5;
inline constexpr std::uint8_t CELL_UPSTAIRS = 6;
inline constexpr std::uint8_t CELL_TNT = 7;
inline constexpr std::uint8_t CELL_EXTRA_TIME = 8;
inline constexpr std::uint8_t CELL_WORM = 10;

// Tile indices; 1 to 8 are drawn for the cell code of the same number.
inline constexpr int TILE_BLANK = 0;
inline constexpr int TILE_HEAD = 9;
inline constexpr int TILE_BODY = 10;
inline constexpr int TILE_EMBER = 11;
inline constexpr int TILE_BURST = 12;
inline constexpr int TILE_COUNT = 13;

// Direction codes.
inline constexpr std::uint8_t DIR_UP = 1;
inline constexpr std::uint8_t DIR_RIGHT = 2;
inline constexpr std::uint8_t DIR_DOWN = 3;
inline constexpr std::uint8_t DIR_LEFT = 4;

// One level as the maze file stores it.
struct level_record {
    std::uint8_t start_col;
    std::uint8_t start_row;
    std::uint8_t start_dir;
    char level_name[LEVEL_NAME_SIZE];
    std::uint8_t cells[mazefile::CELLS_SIZE];  // column-major, see mazefile::grid_index

    std::uint8_t& cell(int col, int row) { return cells[mazefile::grid_index(col, row)]; }
    std::uint8_t cell(int col, int row) const { return cells[mazefile::grid_index(col, row)]; }
};
static_assert(offsetof(level_record, start_col) == mazefile::START_COL_OFFSET);
static_assert(offsetof(level_record, start_row) == mazefile::START_ROW_OFFSET);
static_assert(offsetof(level_record, start_dir) == mazefile::START_DIR_OFFSET);
static_assert(offsetof(level_record, level_name) == mazefile::NAME_OFFSET);
static_assert(offsetof(level_record, cells) == mazefile::CELLS_OFFSET);
static_assert(sizeof(level_record) == LEVEL_RECORD_SIZE);

extern level_record maze_table[MAZE_LEVELS];

inline constexpr int SEG_SLOTS = 255;

struct worm_state {
    std::uint8_t seg_col[SEG_SLOTS];
    std::uint8_t seg_row[SEG_SLOTS];
    std::uint8_t dir;
    std::uint8_t length;
    std::uint8_t grown;
    std::int16_t time_left;
    std::uint8_t level;
    std::uint8_t lives;
    std::uint16_t score;
};

// The one worm record of the program; zeros at program start.
extern worm_state worm;

// The step delays in ms of the three speeds, slow to fast: keys 1 to 3 in a game, switches
// /1 to /3 on the command line. The program starts at the middle one.
inline constexpr std::int16_t SPEED_STEP_DELAYS[3] = {200, 150, 100};
inline constexpr std::int16_t START_STEP_DELAY = SPEED_STEP_DELAYS[1];

// Settings and flags.
extern std::int16_t step_delay;    // START_STEP_DELAY
extern std::int16_t demo_mode;     // 0
extern std::int16_t life_over;     // 0
extern std::int16_t status_dirty;  // 0
extern std::int16_t title_dirty;   // 1
extern std::int16_t cell_width;    // 8; 16 in the EGA mode

// Ticks in a row in which the program made no wait, as the keyboard poll counts them, and
// the count of waits it last saw. Past TIMELESS_TICKS_BOUND, a number that no game reaches
// (the most it can hold is one item or one bounce after another), each poll waits 1 ms.
inline constexpr std::uint32_t TIMELESS_TICKS_BOUND = 100'000;
extern std::uint32_t timeless_ticks;
extern std::uint64_t waits_seen;

// The countdown's time-of-day reference.
extern time_of_day clock_ref;

// Legend names by cell code; entries 2 to 8 only.
extern const char* const item_names[9];

// Back to program-start values: the records and flags above.
void reset_game();

}  // namespace zarpel
