#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "screens/screens_fixture.h"
#include "screens/tiles_data.h"

namespace zarpel {
namespace {

using testing::drawn_alone;
using testing::enter_mode;
using testing::find_color;
using testing::find_ink;
using testing::GAME_MODES;
using testing::grab;
using testing::region;
using testing::screens_fixture;
using testing::video_mode;

using Playfield = screens_fixture;

// A tile's pixels as painted at a screen position, captured from a fresh painting.
region tile_at(int tile, int x, int y) {
    return drawn_alone([&] { putimage(x, y, tile_images[tile], COPY_PUT); }, x, y,
                       x + cell_width - 1, y + 7);
}

// Text in the status line's style: small font at design size, left and top.
region status_text(int x, const char* text, int color, int right) {
    return drawn_alone(
        [&] {
            settextstyle(SMALL_FONT, HORIZ_DIR, 0);
            settextjustify(LEFT_TEXT, TOP_TEXT);
            setcolor(color);
            outtextxy(x, 0, text);
        },
        x, 0, right, 13);
}

void name_level(int level, const char* name) {
    std::memset(maze_table[level].level_name, 0, LEVEL_NAME_SIZE);
    std::memcpy(maze_table[level].level_name, name, std::strlen(name));
}

TEST_F(Playfield, StatusLineShowsLabelClockLevelAndLives) {
    struct row {
        video_mode mode;
        int level;
        const char* shown_level;
        int lives;
    };
    const row rows[] = {
        {testing::CGA_MODE, 0, "1", 3},    {testing::EGA_MODE, 0, "1", 3},
        {testing::VGA256_MODE, 0, "1", 3}, {testing::CGA_MODE, 10, "11", 1},
        {testing::EGA_MODE, 10, "11", 1},  {testing::VGA256_MODE, 4, "5", 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message()
                     << r.mode.name << " level " << r.level << " lives " << r.lives);
        enter_mode(r.mode);
        ASSERT_FALSE(HasFatalFailure());
        name_level(r.level, "Cellar");
        worm.level = static_cast<std::uint8_t>(r.level);
        worm.lives = static_cast<std::uint8_t>(r.lives);
        status_dirty = 0;
        cleardevice();
        draw_playfield(worm);
        EXPECT_EQ(status_dirty, 1);

        const int cw = r.mode.cell_width;
        // The label in colour 2 from x 4, the clock symbol over it at (132, 3).
        const char* label = "Score:      Len:              Lev:";
        region want_label = drawn_alone(
            [&] {
                settextstyle(SMALL_FONT, HORIZ_DIR, 0);
                settextjustify(LEFT_TEXT, TOP_TEXT);
                setcolor(2);
                outtextxy(4, 0, label);
                putimage(132, 3, tile_images[CELL_EXTRA_TIME], COPY_PUT);
            },
            0, 0, 205, 13);
        EXPECT_EQ(grab(0, 0, 205, 13), want_label);
        EXPECT_EQ(grab(132, 3, 132 + cw - 1, 10), tile_at(CELL_EXTRA_TIME, 132, 3));
        EXPECT_FALSE(find_color(2, 4, 0, 131, 12).empty());
        // The level number and the name in colour 3.
        region want = drawn_alone(
            [&] {
                settextstyle(SMALL_FONT, HORIZ_DIR, 0);
                settextjustify(LEFT_TEXT, TOP_TEXT);
                setcolor(3);
                outtextxy(206, 0, r.shown_level);
                outtextxy(220, 0, "Cellar");
            },
            206, 0, 279, 12);
        EXPECT_EQ(grab(206, 0, 279, 12), want);
        // One head per life, one pixel apart, and nothing after the last.
        for (int i = 0; i < r.lives; ++i) {
            const int x = 280 + i * (cw + 1);
            EXPECT_EQ(grab(x, 3, x + cw - 1, 10), tile_at(TILE_HEAD, x, 3)) << "life " << i;
        }
        EXPECT_TRUE(find_ink(280 + r.lives * (cw + 1), 0, getmaxx(), 13).empty());
    }
}

TEST_F(Playfield, GridCellsShowTheirTilesAndNothingElse) {
    for (const video_mode& m : GAME_MODES) {
        SCOPED_TRACE(m.name);
        enter_mode(m);
        ASSERT_FALSE(HasFatalFailure());
        level_record& lv = maze_table[2];
        std::memset(&lv, 0, sizeof lv);
        struct cell {
            int col, row;
            std::uint8_t code;
            int tile;  // -1: nothing painted
        };
        const cell cells[] = {
            {0, 0, CELL_WALL, 1},
            {38, 22, CELL_EXTRA_TIME, 8},
            {10, 10, CELL_WORM, TILE_BODY},
            {11, 10, CELL_TNT, 7},
            {12, 10, 9, TILE_HEAD},
            {13, 10, 12, TILE_BURST},
            {14, 10, 13, -1},
            {15, 10, 200, -1},
            {38, 0, CELL_TRANSPORTER, 2},
        };
        for (const cell& c : cells) lv.cell(c.col, c.row) = c.code;
        // Column 39 is stored but is no part of the playfield.
        for (int row = 0; row < MAZE_ROWS; ++row) lv.cell(39, row) = CELL_WALL;
        worm.level = 2;
        worm.lives = 0;

        cleardevice();
        // An empty cell is not painted, so what was there stays.
        putpixel(cell_left(16) + 3, cell_top(10) + 3, 1);
        draw_playfield(worm);

        for (const cell& c : cells) {
            SCOPED_TRACE(::testing::Message()
                         << "cell " << c.col << "," << c.row << " code " << int(c.code));
            const int x = cell_left(c.col), y = cell_top(c.row);
            if (c.tile < 0)
                EXPECT_TRUE(find_ink(x, y, x + cell_width - 1, y + 7).empty());
            else
                EXPECT_EQ(grab(x, y, x + cell_width - 1, y + 7), tile_at(c.tile, x, y));
        }
        EXPECT_EQ(getpixel(cell_left(16) + 3, cell_top(10) + 3), 1u);
        // Nothing right of column 38 and nothing between the status line and row 0 but
        // what the cells above hold.
        EXPECT_TRUE(find_ink(cell_left(39), cell_top(0), getmaxx(), getmaxy()).empty());
        const auto grid = find_ink(0, 11, getmaxx(), getmaxy());
        EXPECT_EQ(grid.top, 14);
        EXPECT_EQ(grid.left, 4);
        EXPECT_EQ(grid.bottom, 197);
        EXPECT_EQ(grid.right, 39 * cell_width + 3);
    }
}

TEST_F(Playfield, CountersAreRedrawnOnlyWhenDirtyAndLeaveTheStateForTheClock) {
    struct row {
        video_mode mode;
        std::uint16_t score;
        std::uint8_t length;
        const char* score_text;
        const char* length_text;
    };
    const row rows[] = {
        {testing::CGA_MODE, 0, 5, "0", "5"},
        {testing::EGA_MODE, 40000, 253, "40000", "253"},
        {testing::VGA256_MODE, 65535, 25, "65535", "25"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.mode.name);
        enter_mode(r.mode);
        ASSERT_FALSE(HasFatalFailure());
        worm.score = 777;
        worm.length = 77;
        cleardevice();
        draw_playfield(worm);
        refresh_counters(worm);
        worm.score = r.score;
        worm.length = r.length;

        // Not dirty: nothing is drawn.
        const region before = grab(0, 0, 205, 13);
        refresh_counters(worm);
        EXPECT_EQ(grab(0, 0, 205, 13), before);

        status_dirty = 1;
        refresh_counters(worm);
        EXPECT_EQ(status_dirty, 0);
        // The old numbers are gone and the new ones stand in colour 3 inside their boxes.
        EXPECT_EQ(grab(40, 0, 75, 13), status_text(40, r.score_text, 3, 75));
        EXPECT_EQ(grab(100, 0, 131, 13), status_text(100, r.length_text, 3, 131));
        const auto score_ink = find_color(3, 40, 0, 99, 13);
        EXPECT_GE(score_ink.top, 1);
        EXPECT_LE(score_ink.bottom, 10);
        EXPECT_LE(score_ink.right, 70);
    }
}

TEST_F(Playfield, TheClockFieldDrawsWithTheStateLeftInForce) {
    // The countdown sets nothing: it relies on the playfield and the counters leaving a
    // solid colour-0 fill, the small font at design size, left and top, and colour 3.
    for (const video_mode& m : GAME_MODES) {
        for (bool after_refresh : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << m.name
                         << (after_refresh ? " after the counters" : " after the playfield"));
            enter_mode(m);
            ASSERT_FALSE(HasFatalFailure());
            cleardevice();
            draw_playfield(worm);
            if (after_refresh) refresh_counters(worm);
            putpixel(160, 5, 1);
            putpixel(150, 1, 2);
            bar(150, 1, 180, 10);
            EXPECT_TRUE(find_ink(150, 1, 180, 10).empty());
            outtextxy(150, 0, "42");
            const region clock_field = grab(150, 0, 181, 13);
            EXPECT_EQ(clock_field, status_text(150, "42", 3, 181));
        }
    }
}

}  // namespace
}  // namespace zarpel
