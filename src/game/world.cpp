/*
 * Defines the shared game records and flags with their program-start values. reset_game puts every
 * mutable one back to those values; the item names are constant and stay as they are.
 */
#include "game/world.h"

#include <cstring>

namespace zarpel {

level_record maze_table[MAZE_LEVELS];
worm_state worm;

std::int16_t step_delay = START_STEP_DELAY;
std::int16_t demo_mode = 0;
std::int16_t life_over = 0;
std::int16_t status_dirty = 0;
std::int16_t title_dirty = 1;
std::int16_t cell_width = 8;

std::uint32_t timeless_ticks = 0;
std::uint64_t waits_seen = 0;

time_of_day clock_ref;

// Codes 0 and 1 have no legend entry; empty names keep a careless reader safe.
const char* const item_names[9] = {"",          "",           "Transporter", "Food Pellet",
                                   "Mega Food", "Downstairs", "Upstairs",    "TNT Bomb",
                                   "Extra Time"};

void reset_game() {
    // The whole table is zeroed: each level's start position, name and cells. level_record holds
    // only bytes, so all zeros is a valid record.
    std::memset(maze_table, 0, sizeof maze_table);
    // A value-initialised worm_state zeroes every segment slot and counter, the same zeros a
    // global has at program start.
    worm = worm_state{};
    step_delay = START_STEP_DELAY;
    demo_mode = 0;
    life_over = 0;
    status_dirty = 0;
    title_dirty = 1;
    cell_width = 8;
    timeless_ticks = 0;
    waits_seen = 0;
    clock_ref = time_of_day{};
}

}  // namespace zarpel
