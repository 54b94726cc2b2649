/*
 * Runs one game. run_game seeds the generator, loads the mazes and sets the starting values, then
 * starts each life afresh until no lives remain. play_life calls the per-tick steps in a fixed
 * order until one of them sets life_over.
 */
#include "game/random.h"
#include "game/rules.h"
#include "platform/graphics.h"
#include "screens/screens.h"

namespace zarpel {

namespace {

void set_start_values(worm_state& w) {
    w.score = 0;
    if (demo_mode != 0) {
        // The first draw gives the length, the second the level.
        w.length = static_cast<std::uint8_t>(random_range(20, 5));
        w.level = static_cast<std::uint8_t>(random_range(5));
        w.lives = 2;
        w.time_left = 20;
    } else {
        w.length = 5;
        w.level = 0;
        w.lives = 3;
        w.time_left = 100;
    }
}

}  // namespace

void play_life(worm_state& w) {
    life_over = 0;
    while (life_over == 0) {
        game_tick(w);
        tick_timer(w);
        refresh_counters(w);
        poll_keyboard(w);
        tick_done();
    }
}

void run_game(worm_state& w) {
    // Only the low 16 bits of the time seed the generator.
    srand(static_cast<unsigned>(time(nullptr) & 0xFFFF));
    load_maze_table();
    set_start_values(w);

    for (;;) {
        cleardevice();
        // The life-start wait below counts against the countdown.
        gettime(&clock_ref);
        // A level past the table falls back to the first level's start.
        const level_record& here = maze_table[w.level < MAZE_LEVELS ? w.level : 0];
        place_worm(w, here.start_col, here.start_row, here.start_dir);
        draw_playfield(w);
        delay(750);
        play_life(w);
        // With lives left, the next life starts on whatever level the worm has reached; with none,
        // the game ends.
        if (w.lives > 0) continue;
        if (demo_mode != 0)
            show_item_legend();
        else
            show_high_scores(w);
        // Clearing demo_mode here means the next game is a played one.
        demo_mode = 0;
        break;
    }
    title_dirty = 1;
}

}  // namespace zarpel
