/*
 * Carries out one step of the worm, decided by the cell ahead of the head. An empty cell clicks,
 * moves the head and waits. Food and extra time add score, length or time and move the head. A
 * wall turns the worm where it stands, and TNT or its own body blow it up. Transporters and stairs
 * move the head elsewhere within the same tick.
 */
#include <algorithm>

#include "game/grid.h"
#include "game/random.h"
#include "game/rules.h"
#include "platform/graphics.h"
#include "screens/screens.h"
#include "sound/sound.h"

namespace zarpel {

namespace {

constexpr int MAX_LENGTH = 253;  // slots 0 to length + 1 must fit in the 255 slots
constexpr int MAX_TIME = 32767;
constexpr int MAX_SCORE = 65535;

// The sum is made in int and capped before narrowing, so 65500 + 100 gives 65535 rather than a
// wrapped 64.
void add_score(worm_state& w, int points) {
    w.score = static_cast<std::uint16_t>(std::min(MAX_SCORE, w.score + points));
}

// Capped at 253, so a worm of 252 that eats mega food stops at 253.
void add_length(worm_state& w, int cells) {
    w.length = static_cast<std::uint8_t>(std::min(MAX_LENGTH, w.length + cells));
}

void jump_transporter(worm_state& w, std::int16_t col, std::int16_t row) {
    play_tune(tune_table[TUNE_TRANSPORTER]);
    advance_worm(w, col, row);
    // Mirrored through the centre cell (19, 11), in bytes as the slots hold them.
    w.seg_col[0] = static_cast<std::uint8_t>(38 - static_cast<std::uint8_t>(col));
    w.seg_row[0] = static_cast<std::uint8_t>(22 - static_cast<std::uint8_t>(row));
    std::int16_t out_col = w.seg_col[0], out_row = w.seg_row[0];
    // Inside the border the worm comes back out the way it went in; from the border it
    // carries on out of the far side.
    if (out_col >= 1 && out_col <= 37 && out_row >= 1 && out_row <= 21) {
        // Turns the worm round: right (2) becomes left (4), and down (3) becomes 5, then up (1).
        w.dir = static_cast<std::uint8_t>(w.dir + 2);
        if (w.dir > 4) w.dir = static_cast<std::uint8_t>(w.dir - 4);
    }
    step_position(w, out_col, out_row);
    // The head has passed over the entry cell, so its transporter code and tile go back there for
    // later jumps.
    grid::set(w.level, col, row, CELL_TRANSPORTER);
    grid::paint(CELL_TRANSPORTER, col, row);
    grid::paint(TILE_HEAD, out_col, out_row);
    w.seg_col[0] = static_cast<std::uint8_t>(out_col);
    w.seg_row[0] = static_cast<std::uint8_t>(out_row);
}

void take_stairs(worm_state& w, std::int16_t col, std::int16_t row, std::uint8_t code) {
    const bool down = code == CELL_DOWNSTAIRS;
    advance_worm(w, col, row);
    erase_worm(w);
    grid::set(w.level, col, row, code);  // the way back stays open
    w.level = static_cast<std::uint8_t>(w.level + (down ? 1 : -1));
    std::int16_t arrive_col = col, arrive_row = row;
    // Arrival is one cell past the stairs on the new level, in the same direction: downstairs at
    // (10, 5) taken moving right lands on (11, 5).
    step_position(w, arrive_col, arrive_row);
    place_worm(w, arrive_col, arrive_row, w.dir);
    cleardevice();
    play_tune(tune_table[down ? TUNE_DOWNSTAIRS : TUNE_UPSTAIRS]);
    draw_playfield(w);
}

}  // namespace

void game_tick(worm_state& w) {
    std::int16_t col = w.seg_col[0], row = w.seg_row[0];
    // The autopilot turns the worm before the cell ahead is found, so its choice counts this tick.
    if (demo_mode == 1) autopilot_choose(w);
    step_position(w, col, row);

    switch (grid::effective(w.level, col, row)) {
        case CELL_EMPTY:
            beep(100, 10);
            advance_worm(w, col, row);
            // Deeper levels wait less: with a step_delay of 100, level 3 waits 70, and the wait
            // never goes below zero.
            delay(static_cast<std::uint16_t>(std::max(0, step_delay - 10 * w.level)));
            break;
        case CELL_WALL:
            play_tune(tune_table[TUNE_WALL]);
            // The head stays where it is and only the direction changes, drawn evenly from 1 to 4.
            w.dir = random_direction();
            break;
        case CELL_TRANSPORTER:
            jump_transporter(w, col, row);
            break;
        case CELL_FOOD:
            play_tune(tune_table[TUNE_FOOD]);
            status_dirty = 1;
            add_score(w, 100);
            add_length(w, 1);
            advance_worm(w, col, row);
            break;
        case CELL_MEGA_FOOD:
            play_tune(tune_table[TUNE_MEGA_FOOD]);
            status_dirty = 1;
            add_score(w, 250);
            add_length(w, 2);
            advance_worm(w, col, row);
            break;
        case CELL_DOWNSTAIRS:
            take_stairs(w, col, row, CELL_DOWNSTAIRS);
            break;
        case CELL_UPSTAIRS:
            take_stairs(w, col, row, CELL_UPSTAIRS);
            break;
        case CELL_TNT:
            advance_worm(w, col, row);
            // The explosion size is 4 to 9, or 10 once in 32768 draws.
            explode_worm(w, random_range(6, 4));
            break;
        case CELL_EXTRA_TIME:
            play_tune(tune_table[TUNE_EXTRA_TIME]);
            w.time_left = static_cast<std::int16_t>(std::min(MAX_TIME, w.time_left + 10));
            advance_worm(w, col, row);
            break;
        case CELL_WORM:
            explode_worm(w, 255);
            break;
        default:
            break;  // codes without a meaning stop nothing and do nothing
    }
}

}  // namespace zarpel
