// The game rules' own operations. Everything the rules draw or sound goes through the
// screens' and the sound's operations; see screens/screens.h and sound/sound.h.
#pragma once

#include <cstdint>

#include "game/world.h"

namespace zarpel {

// Worm movement primitives.
void place_worm(worm_state& w, int col, int row, int dir);
void erase_worm(worm_state& w);
void step_position(const worm_state& w, std::int16_t& col, std::int16_t& row);
void advance_worm(worm_state& w, int col, int row);

// One step of the game.
void game_tick(worm_state& w);
void explode_worm(worm_state& w, int n);
void tick_timer(worm_state& w);
void autopilot_choose(worm_state& w);

// A whole game, one life of it from the worm as placed, and the in-game keys.
void run_game(worm_state& w);
void play_life(worm_state& w);
void poll_keyboard(worm_state& w);

// The maze file.
void load_maze_table();

}  // namespace zarpel
