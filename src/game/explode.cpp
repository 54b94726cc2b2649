#include <algorithm>

#include "game/grid.h"
#include "game/rules.h"
#include "screens/screens.h"
#include "sound/sound.h"

namespace zarpel {

void explode_worm(worm_state& w, int n) {
    // grown never exceeds the slots a move fills, but the blast must not read past them.
    const int grown = std::min<int>(w.grown, SEG_SLOTS - 1);
    int last = 0;
    for (int i = 0; i < n; ++i) {
        if (i <= grown) {
            last = i;
            grid::set(w.level, w.seg_col[i], w.seg_row[i], CELL_EMPTY);
            grid::paint(TILE_BURST, w.seg_col[i], w.seg_row[i]);
            beep(30, 60);
            if (i >= 1) grid::paint(TILE_EMBER, w.seg_col[i - 1], w.seg_row[i - 1]);
            if (i >= 2) grid::paint(TILE_BLANK, w.seg_col[i - 2], w.seg_row[i - 2]);
            beep(60, 60);
        }
        // The countdown runs on through a long blast and may end the game in its middle.
        tick_timer(w);
    }
    grid::paint(TILE_BLANK, w.seg_col[last], w.seg_row[last]);
    if (last >= 1) grid::paint(TILE_BLANK, w.seg_col[last - 1], w.seg_row[last - 1]);

    if (grown > last) {
        const int top = std::min<int>(w.length, SEG_SLOTS - 2) + 1;
        for (int j = last + 1; j <= top; ++j) {
            w.seg_col[j - last - 1] = w.seg_col[j];
            w.seg_row[j - last - 1] = w.seg_row[j];
        }
        w.length = static_cast<std::uint8_t>(w.length - last);
        w.grown = static_cast<std::uint8_t>(w.grown - last);
        // The slots above the new length would still name cells of the worm before the
        // blast, some of them now body cells; the tail's next clearing must find only the
        // cell the tail has already left, which the move down put in slot length.
        const int len = std::min<int>(w.length, SEG_SLOTS - 2);
        std::fill(w.seg_col + len + 1, w.seg_col + SEG_SLOTS, w.seg_col[len]);
        std::fill(w.seg_row + len + 1, w.seg_row + SEG_SLOTS, w.seg_row[len]);
        status_dirty = 1;
        grid::paint(TILE_HEAD, w.seg_col[0], w.seg_row[0]);
    } else {
        play_tune(tune_table[TUNE_LIFE_LOST]);
        w.length = 5;
        if (w.lives != 0) --w.lives;
        life_over = 1;
    }
}

}  // namespace zarpel
