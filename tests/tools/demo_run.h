// Whole demo games on the headless host, with the game rules and sound as they are and
// the screens stood in for by doubles that draw nothing. Each tick is checked: the worm
// stays strictly inside the border and its head never stands on a wall or an item.
// Shared by the level tests and bench/demo_stats.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/world.h"

namespace zarpel::demo {

// How a stay on one level ended.
enum class leaving { down, up, destroyed, time_up };

struct stay {
    int level;       // 0 to 10
    double seconds;  // virtual time on the level
    int ticks;
    leaving how;
    int col, row;  // where the head was when the stay ended
};

struct game_record {
    unsigned seed;  // low 16 bits of the calendar seconds the game seeds from
    int start_level;
    int start_length;
    int deepest;  // deepest level reached
    int score;
    double seconds;  // virtual time of the whole game, end screen excluded
    int ticks;
    std::vector<stay> stays;
    std::vector<std::string> faults;  // breaches of the checks above, one line each
};

// Plays one demo game from the maze file WORMSCRN.DAT in the current folder, on a fresh
// headless host whose calendar makes the game seed the random source with `seed`.
game_record play_demo(unsigned seed);

}  // namespace zarpel::demo
