// The search for places where a worm can be caught in moves that take no time.
#pragma once

#include <cstdint>
#include <vector>

#include "game/maze_check.h"

namespace zarpel::mazefile {

// Plain grids of a maze that passes every other check: one problem for each level that
// holds a cell a worm can reach and never leave by a move that takes time.
std::vector<problem> find_traps(const std::uint8_t* plain);

}  // namespace zarpel::mazefile
