#include <gtest/gtest.h>

#include "screens/screens_fixture.h"
#include "screens/tiles_data.h"

namespace zarpel {
namespace {

using testing::enter_mode;
using testing::find_ink;
using testing::GAME_MODES;
using testing::screens_fixture;
using testing::video_mode;

using Tiles = screens_fixture;

const tile_set& set_of(const video_mode& m) {
    if (m.want_driver == 1) return cga_tiles;
    if (m.want_driver == 3) return ega_tiles;
    return vga256_tiles;
}

// The colour a stored tile pixel shows in a mode: the mode keeps the low bits.
unsigned shown(const video_mode& m, int tile, int row, int stored_col) {
    return set_of(m)[std::size_t(tile * 64 + row * 8 + stored_col)] & unsigned(m.max_color);
}

TEST_F(Tiles, SetUpGivesEachModeItsCellWidthColoursAndCentres) {
    struct row {
        video_mode mode;
        int text, menu, frame, dim;
        int center_x, center_y, third_y;
    };
    const row rows[] = {
        {testing::CGA_MODE, 3, 1, 2, 1, 159, 99, 66},
        {testing::EGA_MODE, 15, 14, 13, 7, 319, 99, 66},
        {testing::VGA256_MODE, 15, 14, 13, 7, 159, 99, 66},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.mode.name);
        enter_mode(r.mode);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(gfx_driver, r.mode.want_driver);
        EXPECT_EQ(max_color, r.mode.max_color);
        EXPECT_EQ(cell_width, r.mode.cell_width);
        EXPECT_EQ(color_text, r.text);
        EXPECT_EQ(color_menu, r.menu);
        EXPECT_EQ(color_frame, r.frame);
        EXPECT_EQ(color_dim, r.dim);
        EXPECT_EQ(center_x, r.center_x);
        EXPECT_EQ(center_y, r.center_y);
        EXPECT_EQ(third_y, r.third_y);

        // The tiles stay in a row along the top edge where they were plotted: tile 0 is
        // blank, tile 1 starts in its first column and tile 12 ends in its last.
        const auto strip = find_ink();
        EXPECT_EQ(strip.left, r.mode.cell_width);
        EXPECT_EQ(strip.right, 13 * r.mode.cell_width - 1);
        EXPECT_EQ(strip.top, 0);
        EXPECT_EQ(strip.bottom, 7);
    }
}

TEST_F(Tiles, StoredPixelsShowAsWrittenInEveryMode) {
    // Samples read off the tile designs, at the corners and where a colour is unusual.
    struct sample {
        video_mode mode;
        int tile, row, col;
        unsigned color;
    };
    const sample samples[] = {
        {testing::CGA_MODE, 1, 1, 0, 3},        {testing::CGA_MODE, 1, 1, 7, 2},
        {testing::CGA_MODE, 12, 7, 7, 2},       {testing::CGA_MODE, 8, 7, 0, 3},
        {testing::CGA_MODE, 9, 0, 1, 0},        {testing::EGA_MODE, 1, 0, 0, 15},
        {testing::EGA_MODE, 7, 1, 7, 12},       {testing::EGA_MODE, 7, 0, 6, 7},
        {testing::EGA_MODE, 12, 7, 7, 4},       {testing::EGA_MODE, 4, 7, 7, 3},
        {testing::VGA256_MODE, 4, 3, 3, 0x7c},  {testing::VGA256_MODE, 1, 0, 2, 0x1e},
        {testing::VGA256_MODE, 12, 7, 7, 0x04}, {testing::VGA256_MODE, 7, 5, 7, 0x2b},
        {testing::VGA256_MODE, 9, 2, 2, 0x16},
    };
    for (const sample& s : samples) {
        SCOPED_TRACE(::testing::Message()
                     << s.mode.name << " tile " << s.tile << " row " << s.row << " col " << s.col);
        enter_mode(s.mode);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(shown(s.mode, s.tile, s.row, s.col), s.color);
        const int wide = s.mode.cell_width / 8;
        // In the plotted strip, and painted on the last cell of the grid.
        paint_cell(s.tile, 38, 22);
        for (int half = 0; half < wide; ++half) {
            EXPECT_EQ(getpixel(s.tile * s.mode.cell_width + s.col * wide + half, s.row), s.color);
            EXPECT_EQ(getpixel(cell_left(38) + s.col * wide + half, cell_top(22) + s.row), s.color);
        }
    }
}

TEST_F(Tiles, PaintingCopiesEveryPixelOfTheTileOverTheCellBox) {
    for (const video_mode& m : GAME_MODES) {
        SCOPED_TRACE(m.name);
        enter_mode(m);
        ASSERT_FALSE(HasFatalFailure());
        const int wide = m.cell_width / 8;
        // A screen full of colour, so that colour 0 in a tile has to be painted too.
        setfillstyle(SOLID_FILL, 1);
        bar(0, 0, getmaxx(), getmaxy());
        for (int tile = 0; tile < TILE_COUNT; ++tile) {
            const int col = 3 + 2 * tile, row = 1 + tile;
            paint_cell(tile, col, row);
            const int left = cell_left(col), top = cell_top(row);
            int wrong = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < m.cell_width; ++x)
                    if (getpixel(left + x, top + y) != shown(m, tile, y, x / wide)) ++wrong;
            EXPECT_EQ(wrong, 0) << "tile " << tile;
            // Nothing outside the box.
            EXPECT_EQ(getpixel(left - 1, top), 1u);
            EXPECT_EQ(getpixel(left + m.cell_width, top + 7), 1u);
            EXPECT_EQ(getpixel(left, top - 1), 1u);
            EXPECT_EQ(getpixel(left + m.cell_width - 1, top + 8), 1u);
        }
    }
}

TEST_F(Tiles, CellBoxesFollowTheGridAndBlankErasesThem) {
    struct row {
        video_mode mode;
        int col, row;
        int left, top, right, bottom;
    };
    const row rows[] = {
        {testing::CGA_MODE, 0, 0, 4, 14, 11, 21},
        {testing::CGA_MODE, 38, 22, 308, 190, 315, 197},
        {testing::EGA_MODE, 0, 0, 4, 14, 19, 21},
        {testing::EGA_MODE, 38, 22, 612, 190, 627, 197},
        {testing::VGA256_MODE, 0, 0, 4, 14, 11, 21},
        {testing::VGA256_MODE, 38, 22, 308, 190, 315, 197},
        {testing::VGA256_MODE, 19, 11, 156, 102, 163, 109},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.mode.name << " cell " << r.col << "," << r.row);
        enter_mode(r.mode);
        ASSERT_FALSE(HasFatalFailure());
        cleardevice();
        // The wall tile has no pixel of colour 0 in any set, so it fills its box.
        paint_cell(CELL_WALL, r.col, r.row);
        const auto box = find_ink();
        EXPECT_EQ(box.left, r.left);
        EXPECT_EQ(box.top, r.top);
        EXPECT_EQ(box.right, r.right);
        EXPECT_EQ(box.bottom, r.bottom);
        EXPECT_EQ(box.count, (r.right - r.left + 1) * 8);
        // The helpers the other screens place cells by.
        EXPECT_EQ(cell_left(r.col), r.left);
        EXPECT_EQ(cell_top(r.row), r.top);

        paint_cell(TILE_BLANK, r.col, r.row);
        EXPECT_TRUE(find_ink().empty());
    }
}

TEST_F(Tiles, TileIndicesOutsideTheSetPaintNothing) {
    enter_mode(testing::VGA256_MODE);
    ASSERT_FALSE(HasFatalFailure());
    cleardevice();
    for (int tile : {-1, 13, 255, 100000}) paint_cell(tile, 5, 5);
    EXPECT_TRUE(find_ink().empty());
}

TEST_F(Tiles, OtherModesPickATileSetByTheirColours) {
    // Modes the library can give beside the game's three: every tile index still paints a
    // whole image of the right width, from the set that suits the colours.
    struct row {
        const char* name;
        int driver, mode;
        bool with_vga256;
        int want_driver, cell_width;
        const tile_set* set;
        int text, dim;
    };
    const row rows[] = {
        {"CGA 640 x 200, 2 colours", CGA, CGAHI, true, 1, 8, &cga_tiles, 3, 1},
        {"EGA 640 x 350", EGA, EGAHI, true, 3, 16, &ega_tiles, 15, 7},
        {"VGA 640 x 480, 16 colours", DETECT, 0, false, VGA, 16, &ega_tiles, 15, 7},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        enter_mode(r.driver, r.mode, r.with_vga256);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(gfx_driver, r.want_driver);
        EXPECT_EQ(cell_width, r.cell_width);
        EXPECT_EQ(color_text, r.text);
        EXPECT_EQ(color_dim, r.dim);
        const unsigned mask = unsigned(getmaxcolor());
        const int wide = r.cell_width / 8;
        for (int tile = 0; tile < TILE_COUNT; ++tile) {
            setfillstyle(SOLID_FILL, 1);
            bar(0, 0, 60, 40);
            paint_cell(tile, 1, 1);
            const int left = r.cell_width + 4, top = 22;
            int wrong = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < r.cell_width; ++x)
                    if (getpixel(left + x, top + y) !=
                        ((*r.set)[std::size_t(tile * 64 + y * 8 + x / wide)] & mask))
                        ++wrong;
            EXPECT_EQ(wrong, 0) << "tile " << tile;
            EXPECT_EQ(getpixel(left + r.cell_width, top), 1u) << "tile " << tile;
        }
    }
}

}  // namespace
}  // namespace zarpel
