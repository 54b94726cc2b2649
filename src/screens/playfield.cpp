#include <cstring>

#include "platform/graphics.h"
#include "screens/screens.h"

namespace zarpel {

void draw_playfield(worm_state& w) {
    setfillstyle(SOLID_FILL, 0);
    settextstyle(SMALL_FONT, HORIZ_DIR, 0);
    settextjustify(LEFT_TEXT, TOP_TEXT);

    setcolor(2);
    outtextxy(4, 0, "Score:      Len:              Lev:");
    putimage(132, 3, tile_images[CELL_EXTRA_TIME], COPY_PUT);

    setcolor(3);
    char number[8];
    outtextxy(206, 0, itoa(w.level + 1, number, 10));

    // The loader only hands us levels 0 to 10; anything else shows an empty maze.
    const bool known_level = w.level < MAZE_LEVELS;
    if (known_level) {
        const level_record& here = maze_table[w.level];
        // The name field need not hold its own end.
        char name[LEVEL_NAME_SIZE + 1] = {};
        std::memcpy(name, here.level_name, LEVEL_NAME_SIZE);
        outtextxy(STATUS_NAME_X, 0, name);
    }

    for (int i = 0; i < w.lives; ++i)
        putimage(STATUS_LIVES_X + i * (cell_width + 1), 3, tile_images[TILE_HEAD], COPY_PUT);

    if (known_level) {
        const level_record& here = maze_table[w.level];
        for (int row = 0; row < MAZE_ROWS; ++row)
            for (int col = 0; col < PLAY_COLS; ++col) {
                const std::uint8_t code = here.cell(col, row);
                // Codes without a tile (the loader rejects them) are left blank.
                if (code != 0 && code < TILE_COUNT)
                    putimage(cell_left(col), cell_top(row), tile_images[code], COPY_PUT);
            }
    }

    status_dirty = 1;
}

void refresh_counters(worm_state& w) {
    if (status_dirty == 0) return;
    setcolor(3);
    char number[8];
    bar(40, 1, 70, 10);
    outtextxy(40, 0, utoa(w.score, number, 10));
    bar(100, 1, 130, 10);
    outtextxy(100, 0, utoa(w.length, number, 10));
    status_dirty = 0;
}

}  // namespace zarpel
