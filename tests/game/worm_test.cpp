// The movement primitives: placing, stepping, moving and erasing the worm.
#include <set>
#include <utility>

#include "rules_fixture.h"

namespace zarpel {
namespace {

using testing::rules_test;

using cell = std::pair<int, int>;

std::set<cell> shown_worm_cells() {
    std::set<cell> out;
    for (int col = 0; col < PLAY_COLS; ++col)
        for (int row = 0; row < MAZE_ROWS; ++row)
            if (fake::shown[col][row] == TILE_HEAD || fake::shown[col][row] == TILE_BODY)
                out.insert({col, row});
    return out;
}

std::set<cell> marked_cells(int level) {
    std::set<cell> out;
    for (int col = 0; col < PLAY_COLS; ++col)
        for (int row = 0; row < MAZE_ROWS; ++row)
            if (maze_table[level].cell(col, row) == CELL_WORM) out.insert({col, row});
    return out;
}

class Worm : public rules_test {};

TEST_F(Worm, PlacingFillsEverySlotAndTouchesNeitherGridNorScreen) {
    testing::open_level(0);
    worm_state w{};
    for (int i = 0; i < SEG_SLOTS; ++i) {  // an older worm elsewhere
        w.seg_col[i] = static_cast<std::uint8_t>(i % 30);
        w.seg_row[i] = 3;
    }
    w.length = 5;
    w.grown = 5;
    const auto before = testing::table_bytes();

    place_worm(w, 10, 5, DIR_RIGHT);

    for (int i = 0; i < SEG_SLOTS; ++i) {
        EXPECT_EQ(w.seg_col[i], 10) << "slot " << i;
        EXPECT_EQ(w.seg_row[i], 5) << "slot " << i;
    }
    EXPECT_EQ(w.grown, 0);
    EXPECT_EQ(w.dir, DIR_RIGHT);
    EXPECT_EQ(testing::table_bytes(), before);
    EXPECT_TRUE(fake::calls.empty());
}

TEST_F(Worm, StepPositionMovesOneCellOnlyForTheFourDirections) {
    struct step_case {
        int dir;
        std::int16_t col, row, want_col, want_row;
    };
    const step_case cases[] = {
        {DIR_UP, 10, 5, 10, 4},  {DIR_RIGHT, 10, 5, 11, 5}, {DIR_DOWN, 10, 5, 10, 6},
        {DIR_LEFT, 10, 5, 9, 5}, {DIR_UP, 7, 0, 7, -1},     {DIR_LEFT, 0, 7, -1, 7},
        {0, 10, 5, 10, 5},       {5, 10, 5, 10, 5},         {255, 10, 5, 10, 5},
    };
    for (const auto& c : cases) {
        worm_state w{};
        w.dir = static_cast<std::uint8_t>(c.dir);
        std::int16_t col = c.col, row = c.row;
        step_position(w, col, row);
        EXPECT_EQ(col, c.want_col) << "dir " << c.dir;
        EXPECT_EQ(row, c.want_row) << "dir " << c.dir;
    }
}

TEST_F(Worm, GrowsOneCellPerMoveUntilItHasItsLengthBehindItsHead) {
    testing::open_level(0);
    worm_state w{};
    w.length = 5;
    place_worm(w, 5, 10, DIR_RIGHT);
    const int expected_shown[] = {2, 3, 4, 5, 5, 6, 6, 6};
    for (int move = 1; move <= 8; ++move) {
        advance_worm(w, 5 + move, 10);
        EXPECT_EQ(fake::worm_cells_shown(), expected_shown[move - 1]) << "after move " << move;
        EXPECT_EQ(fake::shown[5 + move][10], TILE_HEAD);
        if (move >= 5) {
            // From here on the grid marks exactly the cells the screen shows.
            EXPECT_EQ(marked_cells(0), shown_worm_cells()) << "after move " << move;
        }
    }
    EXPECT_EQ(w.grown, 5);
    EXPECT_EQ(fake::shown[5][10], TILE_BLANK);
    EXPECT_EQ(maze_table[0].cell(5, 10), CELL_EMPTY);
}

TEST_F(Worm, ErasingClearsTheCellsTheWormCoversAndNothingElse) {
    struct erase_case {
        const char* what;
        int moves;
    };
    // Fully grown: head and five body cells. Still growing: the placement cell is covered
    // by the worm's copies in the slots above grown.
    for (const erase_case c : {erase_case{"grown", 9}, erase_case{"growing", 2}}) {
        SCOPED_TRACE(c.what);
        testing::open_level(0);
        testing::put(0, 3, 10, CELL_FOOD);  // a neighbour that must survive
        worm_state w{};
        testing::lay_worm(w, 0, 14, 10, DIR_RIGHT, 5, c.moves);
        maze_table[0].cell(14 - c.moves, 10) = CELL_FOOD;  // the placement cell keeps its code
        const int covered = std::min(c.moves, 5) + 1;

        erase_worm(w);

        EXPECT_EQ(testing::count_cells(0, CELL_WORM), 0);
        for (int col = 14 - covered + 1; col <= 14; ++col)
            EXPECT_EQ(maze_table[0].cell(col, 10), CELL_EMPTY);
        EXPECT_EQ(maze_table[0].cell(3, 10), CELL_FOOD);
        EXPECT_EQ(testing::count_cells(0, CELL_WALL), 2 * PLAY_COLS + 2 * (MAZE_ROWS - 2));
        EXPECT_TRUE(fake::calls.empty());
    }
}

// A worm steered round a free 2 x 2 block: its head keeps finding the cell its tail is
// about to leave. Length 2 fits in the block and circles for ever; length 3 needs five
// cells and bites its tail on the fifth tick.
TEST_F(Worm, CirclingASmallBlockBitesTheTailOnlyWhenTheWormIsTooLong) {
    struct circle_case {
        int length;
        int ticks_survived;  // -1: never bites
    };
    const std::uint8_t turn_after[] = {DIR_DOWN, DIR_LEFT, DIR_UP, DIR_RIGHT};
    for (const circle_case c : {circle_case{2, -1}, circle_case{3, 4}}) {
        SCOPED_TRACE(c.length);
        reset_game();
        testing::wall_level(0);
        testing::carve(0, 10, 10, 11, 10);
        testing::carve(0, 10, 11, 11, 11);
        worm_state w{};
        w.length = static_cast<std::uint8_t>(c.length);
        w.lives = 3;
        place_worm(w, 10, 10, DIR_RIGHT);
        sound_on = 0;
        int survived = 0;
        for (int tick = 0; tick < 40 && life_over == 0; ++tick) {
            game_tick(w);
            if (life_over != 0) break;
            ++survived;
            w.dir = turn_after[tick % 4];
        }
        if (c.ticks_survived < 0) {
            EXPECT_EQ(life_over, 0);
            EXPECT_EQ(survived, 40);
        } else {
            EXPECT_EQ(life_over, 1);
            EXPECT_EQ(survived, c.ticks_survived);
        }
    }
}

}  // namespace
}  // namespace zarpel
