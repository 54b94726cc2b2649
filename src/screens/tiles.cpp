#include <cstdlib>

#include "platform/graphics.h"
#include "screens/screens.h"
#include "screens/tiles_data.h"

namespace zarpel {

std::int16_t gfx_driver = 0;
std::int16_t gfx_mode = 0;
std::int16_t max_x = 0;
std::int16_t max_y = 0;
std::int16_t max_color = 0;
std::int16_t vga256_driver = 0;

void* tile_images[TILE_COUNT] = {};
std::int16_t color_text = 0;
std::int16_t color_menu = 0;
std::int16_t color_frame = 0;
std::int16_t color_dim = 0;
std::int16_t center_x = 0;
std::int16_t center_y = 0;
std::int16_t third_y = 0;

namespace {

// The three supported modes are told apart by the driver number. Any other mode the
// library may hand us gets the set that suits its number of colours, so every tile index
// always has an image.
const tile_set& tiles_for_mode() {
    if (gfx_driver == CGA) return cga_tiles;
    if (gfx_driver == EGA) return ega_tiles;
    if (gfx_driver == vga256_driver) return vga256_tiles;
    if (max_color >= 255) return vga256_tiles;
    if (max_color >= 15) return ega_tiles;
    return cga_tiles;
}

bool wide_cells() {
    if (gfx_driver == EGA) return true;
    // A 16-colour mode 640 pixels wide shows the EGA set as the EGA mode does.
    return gfx_driver != CGA && gfx_driver != vga256_driver && max_color == 15 && max_x >= 639;
}

}  // namespace

void setup_screens() {
    cell_width = wide_cells() ? 16 : 8;

    const unsigned size = imagesize(0, 0, cell_width - 1, 7);
    for (auto& image : tile_images) {
        image = std::malloc(size);
        if (image == nullptr) {
            free_tile_images();
            puts("Not enough memory for the tile images");
            exit(1);
        }
    }
    build_tiles(tiles_for_mode().data());

    if (gfx_driver == CGA) {
        color_text = 3;
        color_menu = 1;
        color_frame = 2;
        color_dim = 1;
    } else {
        color_text = 15;
        color_menu = 14;
        color_frame = 13;
        color_dim = 7;
    }

    center_x = static_cast<std::int16_t>(max_x / 2);
    center_y = static_cast<std::int16_t>(max_y / 2);
    third_y = static_cast<std::int16_t>(max_y / 3);
}

void build_tiles(const std::uint8_t* set) {
    // Plotted side by side along the top edge and captured as they stand; the strip stays
    // on screen until the title clears it.
    const int doubled = cell_width == 16 ? 1 : 0;
    for (int t = 0; t < TILE_COUNT; ++t) {
        const int left = t * cell_width;
        for (int r = 0; r < 8; ++r)
            for (int x = 0; x < cell_width; ++x)
                putpixel(left + x, r, set[t * 64 + r * 8 + (x >> doubled)]);
        getimage(left, 0, left + cell_width - 1, 7, tile_images[t]);
    }
}

void paint_cell(int tile, int col, int row) {
    if (tile < 0 || tile >= TILE_COUNT) return;
    putimage(cell_left(col), cell_top(row), tile_images[tile], COPY_PUT);
}

void free_tile_images() {
    for (auto& image : tile_images) {
        std::free(image);
        image = nullptr;
    }
}

void reset_screens() {
    free_tile_images();
    gfx_driver = 0;
    gfx_mode = 0;
    max_x = 0;
    max_y = 0;
    max_color = 0;
    vga256_driver = 0;
    color_text = 0;
    color_menu = 0;
    color_frame = 0;
    color_dim = 0;
    center_x = 0;
    center_y = 0;
    third_y = 0;
    for (auto& s : high_scores) s = 0;
}

}  // namespace zarpel
