// Whatever the worm does, it clears only cells it covers or has left, and nothing it does
// reaches outside the playfield or the maze table.
#include <random>
#include <set>
#include <stdexcept>
#include <utility>

#include "rules_fixture.h"

namespace zarpel {
namespace {

using testing::rules_test;

class StaleSlots : public testing::worm_test {
  protected:
    void SetUp() override {
        worm_test::SetUp();
        sound_on = 0;
    }
    // An older worm's positions in every slot: a row of food pellets, (20, 3) to (30, 3).
    void older_positions_on_food() {
        testing::carve(0, 20, 3, 30, 3, CELL_FOOD);
        for (int i = 0; i < SEG_SLOTS; ++i) {
            w.seg_col[i] = static_cast<std::uint8_t>(20 + i % 11);
            w.seg_row[i] = 3;
        }
    }
};

TEST_F(StaleSlots, AWormOfLengthOneClearsOnlyItsPlacementCell) {
    older_positions_on_food();
    w.length = 1;
    place_worm(w, 10, 10, DIR_RIGHT);
    for (int tick = 0; tick < 3; ++tick) game_tick(w);
    EXPECT_EQ(testing::count_cells(0, CELL_FOOD), 11);
    EXPECT_EQ(fake::worm_cells_shown(), 2);
    EXPECT_EQ(testing::count_cells(0, CELL_WORM), 2);
}

TEST_F(StaleSlots, StairsRightAfterMegaFoodEraseOnlyTheWorm) {
    older_positions_on_food();
    w.length = 5;
    testing::put(0, 11, 10, CELL_MEGA_FOOD);
    testing::put(0, 12, 10, CELL_DOWNSTAIRS);
    place_worm(w, 10, 10, DIR_RIGHT);
    game_tick(w);  // mega food: length 7 after one move
    game_tick(w);  // the stairs erase slots 0 to 7

    EXPECT_EQ(w.level, 1);
    EXPECT_EQ(testing::count_cells(0, CELL_FOOD), 11);
    EXPECT_EQ(testing::count_cells(0, CELL_WORM), 0);
    EXPECT_EQ(maze_table[0].cell(12, 10), CELL_DOWNSTAIRS);
}

TEST_F(StaleSlots, FoodRightAfterASurvivedBlastKeepsTheWholeBody) {
    // A fully grown worm of length 12, bent: from (28, 4) right to (30, 4), then down
    // column 30 to its head on (30, 15). Every other cell holds an item, so that a cell
    // cleared by mistake shows.
    for (int col = 1; col <= 37; ++col) testing::carve(0, col, 1, col, 21, CELL_EXTRA_TIME);
    testing::carve(0, 27, 4, 30, 4);
    testing::carve(0, 30, 5, 30, 15);
    testing::lay_worm(w, 0, 30, 4, DIR_RIGHT, 12, 3);
    w.dir = DIR_DOWN;
    for (int tick = 0; tick < 11; ++tick) game_tick(w);
    ASSERT_EQ(w.grown, 12);
    explode_worm(w, 4);
    ASSERT_EQ(w.length, 9);
    ASSERT_EQ(w.seg_col[0], 30);
    ASSERT_EQ(w.seg_row[0], 11);
    // It turns left into a pellet at once.
    testing::put(0, 29, 11, CELL_FOOD);
    w.dir = DIR_LEFT;
    auto expected = testing::table_bytes();
    expected[mazefile::cell_offset(0, 29, 11)] = CELL_WORM;
    game_tick(w);

    EXPECT_EQ(testing::table_bytes(), expected);
    ASSERT_EQ(w.length, 10);
    for (int i = 0; i <= 9; ++i)
        EXPECT_EQ(maze_table[0].cell(w.seg_col[i], w.seg_row[i]), CELL_WORM) << "slot " << i;
    EXPECT_EQ(testing::count_cells(0, CELL_WORM), 10);
    EXPECT_EQ(fake::worm_cells_shown(), 10);
    // And it goes on growing as food says, never losing a body cell.
    testing::carve(0, 26, 11, 28, 11);
    for (int tick = 0; tick < 3; ++tick) game_tick(w);
    EXPECT_EQ(testing::count_cells(0, CELL_WORM), 11);
    EXPECT_EQ(fake::worm_cells_shown(), 11);
}

class OutsideThePlayfield : public testing::worm_test {};

// A hole in the border: beyond it the stored bytes belong to no playfield (column 39) or to
// the next column or level. They read as walls and are never written.
TEST_F(OutsideThePlayfield, BeyondTheBorderIsWall) {
    struct hole_case {
        const char* what;
        int level, hole_col, hole_row, dir;
        int beyond_level, beyond_col, beyond_row;  // the stored byte a careless step would reach
    };
    const hole_case cases[] = {
        {"right, into column 39", 4, 38, 5, DIR_RIGHT, 4, 39, 5},
        {"down, into the next column's top", 4, 10, 22, DIR_DOWN, 4, 11, 0},
        {"up, into the previous column's bottom", 4, 10, 0, DIR_UP, 4, 9, 22},
        {"left, into the previous level", 4, 0, 5, DIR_LEFT, 3, 39, 5},
    };
    const auto wall_sound = testing::sound_of_tune(machine(), TUNE_WALL);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_sound();
        for (int level = 0; level < MAZE_LEVELS; ++level) testing::open_level(level);
        testing::put(c.level, c.hole_col, c.hole_row, CELL_EMPTY);
        maze_table[c.beyond_level].cell(c.beyond_col, c.beyond_row) = CELL_EMPTY;
        testing::lay_worm(w, c.level, c.hole_col - testing::dcol(c.dir),
                          c.hole_row - testing::drow(c.dir), c.dir, 5, 6);
        game_tick(w);  // into the hole
        ASSERT_EQ(w.seg_col[0], c.hole_col);
        ASSERT_EQ(w.seg_row[0], c.hole_row);
        const auto table = testing::table_bytes();
        machine().clear_speaker_log();

        game_tick(w);

        EXPECT_EQ(w.seg_col[0], c.hole_col);
        EXPECT_EQ(w.seg_row[0], c.hole_row);
        EXPECT_EQ(testing::table_bytes(), table);
        EXPECT_EQ(testing::relative(machine().speaker_log(), 0, machine().speaker_log().size()),
                  wall_sound);
        EXPECT_EQ(fake::stray_paints, 0);
    }
}

TEST_F(OutsideThePlayfield, StairsOffTheEndsOfTheTableAreWalls) {
    struct end_case {
        int level;
        std::uint8_t code;
    };
    for (const end_case c :
         {end_case{MAZE_LEVELS - 1, CELL_DOWNSTAIRS}, end_case{0, CELL_UPSTAIRS}}) {
        SCOPED_TRACE(c.level);
        testing::open_level(c.level);
        testing::put(c.level, 20, 10, c.code);
        testing::lay_worm(w, c.level, 19, 10, DIR_RIGHT, 5, 6);
        const auto table = testing::table_bytes();

        game_tick(w);

        EXPECT_EQ(w.level, c.level);
        EXPECT_EQ(w.seg_col[0], 19);
        EXPECT_EQ(testing::table_bytes(), table);
        EXPECT_TRUE(fake::of(fake::op::playfield).empty());
    }
}

// Mazes of random bytes, codes without meaning and worms in odd places: a long demo run never
// changes a byte of the table outside the playfield, never leaves the table's levels and
// never paints off the playfield.
TEST_F(OutsideThePlayfield, ARandomMazeNeverLetsTheRulesOut) {
    std::mt19937 gen(20260101);
    auto byte = [&] { return static_cast<std::uint8_t>(gen() & 0xFF); };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        for (auto& level : maze_table) {
            for (auto& b : level.cells) {
                const std::uint32_t pick = gen() % 10;
                b = pick < 5 ? byte() % 9 : pick < 8 ? CELL_EMPTY : byte();
            }
        }
        const auto before = testing::table_bytes();
        auto outside_playfield = [](const std::vector<std::uint8_t>& t) {
            std::vector<std::uint8_t> out;
            for (int level = 0; level < MAZE_LEVELS; ++level) {
                const auto record = t.begin() + std::ptrdiff_t(mazefile::record_offset(level));
                const auto playfield = record + mazefile::CELLS_OFFSET;
                out.insert(out.end(), record, playfield);
                out.insert(out.end(),
                           playfield + std::ptrdiff_t(mazefile::grid_index(PLAY_COLS, 0)),
                           record + LEVEL_RECORD_SIZE);
            }
            return out;
        };
        demo_mode = round % 2;
        sound_on = 0;
        w = worm_state{};
        w.lives = 255;
        w.time_left = 32767;
        for (int life = 0; life < 10; ++life) {
            w.level = static_cast<std::uint8_t>(gen() % MAZE_LEVELS);
            w.length = static_cast<std::uint8_t>(1 + gen() % 253);
            place_worm(w, static_cast<int>(gen() % 42) - 1, static_cast<int>(gen() % 26) - 1,
                       static_cast<int>(gen() % 6));
            life_over = 0;
            for (int tick = 0; tick < 200 && life_over == 0; ++tick) {
                if (demo_mode == 0 && gen() % 4 == 0)
                    w.dir = static_cast<std::uint8_t>(1 + gen() % 4);
                game_tick(w);
                ASSERT_LT(w.level, MAZE_LEVELS);
                ASSERT_LE(w.length, 253);
            }
        }
        EXPECT_EQ(outside_playfield(testing::table_bytes()), outside_playfield(before));
        EXPECT_EQ(fake::stray_paints, 0);
    }
}

// Mazes the checks refuse, put straight into the table: with the music off the worm is held
// in bounces, jumps and stairs where no time passes. Past the bound of ticks without a wait
// each tick waits a millisecond, and the countdown ends the life on time.
class TimelessLoop : public testing::worm_test {
  protected:
    // Stops a run that polls the keyboard far past the bound with no time passing.
    struct capped : zarpel::host::headless {
        std::uint64_t polls_at_this_time = 0, last_now = 0;
        bool poll_key(zarpel::host::key_event& out) override {
            if (now_us() != last_now) polls_at_this_time = 0;
            last_now = now_us();
            if (++polls_at_this_time > 4 * std::uint64_t{TIMELESS_TICKS_BOUND})
                throw std::runtime_error("the game spins with no time passing");
            return headless::poll_key(out);
        }
    };
};

TEST_F(TimelessLoop, ACaughtWormLosesItsLifeWhenTheCountdownEnds) {
    struct trap {
        const char* what;
        std::vector<std::pair<int, std::pair<int, int>>> walls, transporters, down, up;
        int level, col, row;
        std::set<std::pair<int, std::pair<int, int>>> caught;  // level, (col, row)
        bool demo = false;
    };
    const trap traps[] = {
        {"beside the centre transporter",
         {{0, {17, 11}}, {0, {18, 10}}, {0, {18, 12}}},
         {{0, {19, 11}}},
         {},
         {},
         0,
         18,
         11,
         {{0, {18, 11}}}},
        {"between transporters on the border",
         {{0, {1, 10}}, {0, {1, 12}}, {0, {2, 11}}, {0, {37, 10}}, {0, {37, 12}}, {0, {36, 11}}},
         {{0, {0, 11}}, {0, {38, 11}}},
         {},
         {},
         0,
         1,
         11,
         {{0, {1, 11}}, {0, {37, 11}}}},
        {"between stairs",
         {{3, {9, 5}}, {3, {10, 4}}, {3, {10, 6}}, {4, {13, 5}}, {4, {12, 4}}, {4, {12, 6}}},
         {},
         {{3, {11, 5}}},
         {{4, {11, 5}}},
         3,
         10,
         5,
         {{3, {10, 5}}, {4, {12, 5}}}},
        // Open to the left, but the autopilot takes the downstairs every time.
        {"a demo between stairs",
         {{3, {10, 4}}, {3, {10, 6}}, {4, {13, 5}}, {4, {12, 4}}, {4, {12, 6}}},
         {},
         {{3, {11, 5}}},
         {{4, {11, 5}}},
         3,
         10,
         5,
         {{3, {10, 5}}, {4, {12, 5}}},
         true},
    };
    for (const auto& t : traps) {
        SCOPED_TRACE(t.what);
        capped guard;
        host::install(&guard);
        reset_dos();
        for (int level = 0; level < MAZE_LEVELS; ++level) testing::open_level(level);
        for (const auto& [level, cell] : t.walls)
            testing::put(level, cell.first, cell.second, CELL_WALL);
        for (const auto& [level, cell] : t.transporters)
            testing::put(level, cell.first, cell.second, CELL_TRANSPORTER);
        for (const auto& [level, cell] : t.down)
            testing::put(level, cell.first, cell.second, CELL_DOWNSTAIRS);
        for (const auto& [level, cell] : t.up)
            testing::put(level, cell.first, cell.second, CELL_UPSTAIRS);
        sound_on = 0;
        demo_mode = t.demo ? 1 : 0;
        timeless_ticks = 0;
        waits_seen = 0;
        w = worm_state{};
        w.lives = 3;
        w.length = 5;
        w.time_left = 2;
        w.level = static_cast<std::uint8_t>(t.level);
        place_worm(w, t.col, t.row, DIR_RIGHT);
        gettime(&clock_ref);  // 12:00:00.000 on the machine's calendar

        ASSERT_NO_THROW(play_life(w));

        EXPECT_EQ(w.time_left, 0);
        EXPECT_EQ(w.lives, 0) << "time up ends the game";
        EXPECT_GE(guard.now_us(), 2'000'000u);
        EXPECT_LE(guard.now_us(), 2'001'000u) << "one millisecond a tick past the bound";
        EXPECT_TRUE(t.caught.count({w.level, {w.seg_col[0], w.seg_row[0]}}))
            << "head on level " << int(w.level) << " at (" << int(w.seg_col[0]) << ", "
            << int(w.seg_row[0]) << ")";
        host::install(&machine());
    }
}

}  // namespace
}  // namespace zarpel
