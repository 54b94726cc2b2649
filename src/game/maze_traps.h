// The search for places where a worm can be caught in moves that take no time.
#pragma once

#include <cstdint>
#include <vector>

#include "game/maze_check.h"

namespace zarpel::mazefile {

// The cell codes as the file stores them, for the checks. This library stands alone, so it
// keeps its own copy rather than pulling in the game's records. WORM, the worm's body, is no
// code a file may hold; the trap search treats it as the rules do.
enum : std::uint8_t {
    EMPTY = 0,
    WALL = 1,
    TRANSPORTER = 2,
    FOOD = 3,
    MEGA_FOOD = 4,
    DOWNSTAIRS = 5,
    UPSTAIRS = 6,
    TNT = 7,
    EXTRA_TIME = 8,
    LAST_CODE = EXTRA_TIME,
    WORM = 10,
};

// Plain grids of a maze that passes every other check: one problem for each level that
// holds a cell a worm can reach and never leave by a move that takes time.
std::vector<problem> find_traps(const std::uint8_t* plain);

}  // namespace zarpel::mazefile
