// Tiles and cell painting, the playfield and status line, the title screen and menu, the
// high-score table, the item legend and the banner heading.
#pragma once

#include <cstdint>

#include "game/world.h"

namespace zarpel {

// Set at start-up, read by the screens.
extern std::int16_t gfx_driver;
extern std::int16_t gfx_mode;
extern std::int16_t max_x;
extern std::int16_t max_y;
extern std::int16_t max_color;
// The number installuserdriver gave the 256-colour driver.
extern std::int16_t vga256_driver;

// Set by setup_screens.
extern void* tile_images[TILE_COUNT];
extern std::int16_t color_text;
extern std::int16_t color_menu;
extern std::int16_t color_frame;
extern std::int16_t color_dim;
extern std::int16_t center_x;
extern std::int16_t center_y;
extern std::int16_t third_y;

// Best scores, ascending: index 0 the lowest, 5 the best.
extern std::uint16_t high_scores[6];

// Where playfield cell (col, row) is drawn: its tile's top-left pixel. The playfield sits
// 4 pixels in from the left and 14 down, below the status line; a cell is 8 pixels tall.
inline constexpr int PLAYFIELD_LEFT = 4;
inline constexpr int PLAYFIELD_TOP = 14;
inline constexpr int CELL_HEIGHT = 8;
inline int cell_left(int col) {
    return col * cell_width + PLAYFIELD_LEFT;
}
inline int cell_top(int row) {
    return row * CELL_HEIGHT + PLAYFIELD_TOP;
}

// Tiles.
void setup_screens();
void build_tiles(const std::uint8_t* tile_set);
void paint_cell(int tile, int col, int row);
void free_tile_images();

// Playfield and status line. The level name starts at STATUS_NAME_X, the first lives symbol
// at STATUS_LIVES_X; a name must end a cell's width (8 pixels) before the symbols.
inline constexpr int STATUS_NAME_X = 220;
inline constexpr int STATUS_LIVES_X = 280;
inline constexpr int STATUS_NAME_END_X = STATUS_LIVES_X - 8;
void draw_playfield(worm_state& w);
void refresh_counters(worm_state& w);

// Title screen and menu.
void draw_title_screen();
void run_main_menu();

// End screens.
void show_high_scores(worm_state& w);
void show_item_legend();

void draw_banner_text(const char* text);

void reset_screens();

}  // namespace zarpel
