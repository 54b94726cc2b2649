// One tick: the effect of each kind of cell the worm moves towards.
#include <algorithm>

#include "rules_fixture.h"

namespace zarpel {
namespace {

using testing::rules_test;

// Each test lays a worm one step short of a chosen cell, runs a single game_tick, and then reads
// the worm's slots, the maze table, the speaker log and the fake drawing calls to see what that
// one step did.
class Tick : public testing::worm_test {
  protected:
    const std::vector<host::speaker_change>& speaker() { return machine().speaker_log(); }
    // A worm of length 5, fully grown, whose next move from (col, row) goes in dir.
    void worm_before(int level, int col, int row, int dir, int len = 5) {
        testing::lay_worm(w, level, col, row, dir, len, len + 1);
        // Clearing the log after the worm is laid lets the tests index speaker() from 0 and see
        // only the sounds of the tick under test.
        machine().clear_speaker_log();
    }
};

// The cases show the wait after the click is step_delay less 10 ms per level, and never below
// zero: level 3 with step 150 waits 150 − 30 = 120 ms, and level 10 with step 100 would be 0 after
// the cut.
TEST_F(Tick, EmptyCellClicksMovesAndWaitsLessOnDeeperLevels) {
    struct pace_case {
        int level;
        std::int16_t step;
        std::uint64_t wait_ms;
    };
    for (const pace_case c :
         {pace_case{0, 150, 150}, pace_case{3, 150, 120}, pace_case{10, 150, 50},
          pace_case{10, 100, 0}, pace_case{0, 200, 200}, pace_case{5, 100, 50}}) {
        SCOPED_TRACE(::testing::PrintToString(c.level) + " " + ::testing::PrintToString(c.step));
        step_delay = c.step;
        testing::open_level(c.level);
        worm_before(c.level, 10, 10, DIR_RIGHT);
        const std::uint64_t start = machine().now_us();

        game_tick(w);

        EXPECT_EQ(w.seg_col[0], 11);
        EXPECT_EQ(maze_table[c.level].cell(11, 10), CELL_WORM);
        // A move's click is exactly two speaker changes: 100 Hz at the start of the tick, then off
        // 10 ms later.
        ASSERT_EQ(speaker().size(), 2u);
        EXPECT_EQ(speaker()[0].hz, 100u);
        EXPECT_EQ(speaker()[0].at_us, start);
        EXPECT_EQ(speaker()[1].hz, 0u);
        EXPECT_EQ(speaker()[1].at_us, start + 10'000);
        // For level 5 with step 100 the clock ends 10 ms of click plus 50 ms of wait, that is 60
        // 000 µs, after the start.
        EXPECT_EQ(machine().now_us(), start + 10'000 + c.wait_ms * 1000);
    }
}

// sound_on turns off tunes but not the step click, so an empty move still logs the 100 Hz pair.
TEST_F(Tick, TheClickSoundsWithTheMusicOff) {
    sound_on = 0;
    worm_before(0, 10, 10, DIR_RIGHT);
    game_tick(w);
    ASSERT_EQ(speaker().size(), 2u);
    EXPECT_EQ(speaker()[0].hz, 100u);
}

// Moving right from column 37 the worm meets the border. Each x is the first rand() value the seed
// yields, and the cases split 0..32767 into quarters: x / 8192 + 1 is the new direction, so 16384
// gives 3 and 24576 gives 4.
TEST_F(Tick, WallStopsTheWormAndDrawsAFreshDirection) {
    struct bounce_case {
        int x;
        int dir;
    };
    const auto wall_sound = testing::sound_of_tune(machine(), TUNE_WALL);
    for (const bounce_case c :
         {bounce_case{0, 1}, bounce_case{8191, 1}, bounce_case{8192, 2}, bounce_case{16383, 2},
          bounce_case{16384, 3}, bounce_case{24576, 4}, bounce_case{32767, 4}}) {
        SCOPED_TRACE(c.x);
        reset_sound();
        testing::open_level(0);
        worm_before(0, 37, 10, DIR_RIGHT);
        const auto grid = testing::table_bytes();
        // seed_for_first_draw picks a seed whose first draw is exactly c.x, so the bounce takes a
        // known direction.
        srand(testing::seed_for_first_draw(c.x));

        game_tick(w);

        EXPECT_EQ(w.seg_col[0], 37);
        EXPECT_EQ(w.seg_row[0], 10);
        EXPECT_EQ(w.dir, c.dir);
        EXPECT_EQ(testing::table_bytes(), grid);
        EXPECT_EQ(testing::relative(speaker(), 0, speaker().size()), wall_sound);
        // A bounce changes neither the grid nor the screen, so not one fake drawing call is
        // expected.
        EXPECT_TRUE(fake::calls.empty());
    }
}

// All four cases follow one rule: the exit is the mirror point (38 − col, 22 − row), and the head
// moves one step on from it. Inside the playfield it turns back; on the border it goes straight
// on. For example, (10, 5) mirrors to (28, 17), and the reversed step lands on (27, 17).
TEST_F(Tick, TransporterSendsTheWormOutOfItsMirrorImage) {
    struct jump_case {
        const char* what;
        int col, row, dir;              // the transporter and the direction it is entered in
        int out_col, out_row, out_dir;  // where the head lands and goes on
    };
    const jump_case cases[] = {
        {"inside: turned back", 10, 5, DIR_RIGHT, 27, 17, DIR_LEFT},
        {"left border: straight on", 0, 7, DIR_LEFT, 37, 15, DIR_LEFT},
        {"top border: straight on", 5, 0, DIR_UP, 33, 21, DIR_UP},
        {"centre: back where it came from", 19, 11, DIR_RIGHT, 18, 11, DIR_LEFT},
    };
    const auto jump_sound = testing::sound_of_tune(machine(), TUNE_TRANSPORTER);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_sound();
        testing::open_level(0);
        testing::put(0, c.col, c.row, CELL_TRANSPORTER);
        const int from_col = c.col - testing::dcol(c.dir), from_row = c.row - testing::drow(c.dir);
        worm_before(0, from_col, from_row, c.dir);
        // An item at the exit is neither taken nor covered over in the grid.
        const bool exit_is_body = c.out_col == from_col && c.out_row == from_row;
        if (!exit_is_body) testing::put(0, c.out_col, c.out_row, CELL_FOOD);
        const std::uint8_t exit_code = maze_table[0].cell(c.out_col, c.out_row);

        game_tick(w);

        EXPECT_EQ(w.seg_col[0], c.out_col);
        EXPECT_EQ(w.seg_row[0], c.out_row);
        EXPECT_EQ(w.dir, c.out_dir);
        // The cell the head left becomes slot 1, so the body stays joined although the head
        // jumped.
        EXPECT_EQ(w.seg_col[1], from_col);
        EXPECT_EQ(w.seg_row[1], from_row);
        EXPECT_EQ(maze_table[0].cell(c.col, c.row), CELL_TRANSPORTER);
        EXPECT_EQ(fake::shown[c.col][c.row], CELL_TRANSPORTER);
        EXPECT_EQ(fake::shown[c.out_col][c.out_row], TILE_HEAD);
        EXPECT_EQ(maze_table[0].cell(c.out_col, c.out_row), exit_code);
        // The food at the exit scores nothing, which shows it was not eaten.
        EXPECT_EQ(w.score, 0);
        EXPECT_EQ(testing::relative(speaker(), 0, speaker().size()), jump_sound);
    }
}

// Food gives 100 points and one cell of growth; mega food gives 250 points and two cells.
TEST_F(Tick, FoodScoresGrowsTheWormAndKeepsTheTailStill) {
    struct food_case {
        std::uint8_t code;
        int tune;
        int points;
        int growth;
    };
    for (const food_case c : {food_case{CELL_FOOD, TUNE_FOOD, 100, 1},
                              food_case{CELL_MEGA_FOOD, TUNE_MEGA_FOOD, 250, 2}}) {
        SCOPED_TRACE(c.points);
        const auto meal_sound = testing::sound_of_tune(machine(), c.tune);
        testing::open_level(0);
        testing::put(0, 20, 10, c.code);
        worm_before(0, 19, 10, DIR_RIGHT);
        w.score = 1000;
        // With its head on column 19 and length 5, the worm shows six cells, columns 14 to 19, so
        // its tail is on column 14.
        const int tail_col = 19 - 5;
        // status_dirty is reset here so that the check after the tick shows the meal itself set
        // it.
        status_dirty = 0;

        game_tick(w);

        EXPECT_EQ(w.score, 1000 + c.points);
        EXPECT_EQ(w.length, 5 + c.growth);
        EXPECT_EQ(status_dirty, 1);
        EXPECT_EQ(maze_table[0].cell(20, 10), CELL_WORM);
        EXPECT_EQ(testing::relative(speaker(), 0, speaker().size()), meal_sound);
        // The tail stays where it was for as many moves as the worm grew.
        for (int move = 0; move < c.growth; ++move) {
            EXPECT_EQ(fake::shown[tail_col][10], TILE_BODY) << "move " << move;
            // While the worm grows, each move adds one shown cell: 7 right after the meal, then 8
            // after the next move for mega food, before the tail starts moving again.
            EXPECT_EQ(fake::worm_cells_shown(), 6 + move + 1);
            game_tick(w);
        }
        EXPECT_EQ(fake::shown[tail_col][10], TILE_BLANK);
        EXPECT_EQ(fake::worm_cells_shown(), 6 + c.growth);
    }
}

TEST_F(Tick, StairsTakeTheWormToTheSameCellOneStepOnOfTheNextLevel) {
    struct stairs_case {
        std::uint8_t code;
        int from_level, to_level;
        int tune;
    };
    for (const stairs_case c : {stairs_case{CELL_DOWNSTAIRS, 2, 3, TUNE_DOWNSTAIRS},
                                stairs_case{CELL_UPSTAIRS, 1, 0, TUNE_UPSTAIRS}}) {
        SCOPED_TRACE(c.from_level);
        const auto stairs_sound = testing::sound_of_tune(machine(), c.tune);
        for (int level = 0; level < MAZE_LEVELS; ++level) testing::open_level(level);
        testing::put(c.from_level, 12, 8, c.code);
        // Arrival counts as no move, so the food under the landing cell (12, 9) must still be in
        // the grid afterwards.
        testing::put(c.to_level, 12, 9, CELL_FOOD);  // arrival is no move: the item stays
        worm_before(c.from_level, 12, 7, DIR_DOWN, 5);
        w.score = 300;
        w.time_left = 42;
        const std::size_t calls_before = fake::calls.size();

        game_tick(w);

        EXPECT_EQ(w.level, c.to_level);
        // Every slot collapses onto the landing cell, and grown goes back to 0, so the worm
        // unfolds from a single point on the new level.
        for (int i = 0; i < SEG_SLOTS; ++i) {
            ASSERT_EQ(w.seg_col[i], 12) << "slot " << i;
            ASSERT_EQ(w.seg_row[i], 9) << "slot " << i;
        }
        EXPECT_EQ(w.grown, 0);
        EXPECT_EQ(w.dir, DIR_DOWN);
        EXPECT_EQ(w.length, 5);
        EXPECT_EQ(w.score, 300);
        EXPECT_EQ(w.time_left, 42);
        EXPECT_EQ(maze_table[c.from_level].cell(12, 8), c.code);
        EXPECT_EQ(testing::count_cells(c.from_level, CELL_WORM), 0);
        // An opened level has 37 × 21 empty cells. All but the stairs cell are empty again, so
        // every body cell left on the old level was cleared.
        EXPECT_EQ(testing::count_cells(c.from_level, CELL_EMPTY), 37 * 21 - 1);
        EXPECT_EQ(maze_table[c.to_level].cell(12, 9), CELL_FOOD);

        // The screen is cleared, the tune plays on it, then the new level is drawn.
        std::vector<fake::call> after(
            fake::calls.begin() + static_cast<std::ptrdiff_t>(calls_before), fake::calls.end());
        auto clear = std::find_if(after.begin(), after.end(),
                                  [](auto& k) { return k.what == fake::op::clear; });
        ASSERT_NE(clear, after.end());
        ASSERT_EQ(after.back().what, fake::op::playfield);
        EXPECT_EQ(after.back().level, c.to_level);
        // The clear must be followed at once by the playfield draw, and that draw must be the last
        // call, with no other drawing between them.
        EXPECT_EQ(std::next(clear), std::prev(after.end()));
        const auto& log = speaker();
        // The stairs tune is taken as every speaker change from the time of the clear on.
        auto tune_start =
            std::find_if(log.begin(), log.end(), [&](auto& s) { return s.at_us >= clear->at_us; });
        const auto from = static_cast<std::size_t>(tune_start - log.begin());
        EXPECT_EQ(testing::relative(log, from, log.size()), stairs_sound);
        EXPECT_GE(after.back().at_us, log.back().at_us);
    }
}

// The draws give between 4 and 10 burst paints. The worm loses one cell fewer than the bursts, so
// n = 4 leaves a 12-cell worm with 9.
TEST_F(Tick, TntBlowsUpAsManyCellsAsTheDrawSays) {
    struct tnt_case {
        int x;
        int n;
    };
    for (const tnt_case c :
         {tnt_case{0, 4}, tnt_case{16384, 7}, tnt_case{32766, 9}, tnt_case{32767, 10}}) {
        SCOPED_TRACE(c.x);
        testing::open_level(0);
        testing::put(0, 30, 10, CELL_TNT);
        worm_before(0, 29, 10, DIR_RIGHT, 12);
        srand(testing::seed_for_first_draw(c.x));

        game_tick(w);

        const auto bursts = fake::of(fake::op::paint);
        EXPECT_EQ(std::count_if(bursts.begin(), bursts.end(),
                                [](auto& k) { return k.tile == TILE_BURST; }),
                  c.n);
        EXPECT_EQ(w.length, 12 - (c.n - 1));
        // The TNT is used up: its cell is empty, and the worm does not move onto it.
        EXPECT_EQ(maze_table[0].cell(30, 10), CELL_EMPTY);
        EXPECT_EQ(life_over, 0);
        // Only the blast's beeps: no tune, no click.
        for (const auto& s : speaker()) EXPECT_TRUE(s.hz == 30 || s.hz == 60 || s.hz == 0) << s.hz;
    }
}

// Extra time adds 10 seconds (37 becomes 47) but leaves status_dirty at 0 and draws no text.
TEST_F(Tick, ExtraTimeAddsTenSecondsWithoutRedrawingAnything) {
    const auto bonus_sound = testing::sound_of_tune(machine(), TUNE_EXTRA_TIME);
    testing::put(0, 20, 10, CELL_EXTRA_TIME);
    worm_before(0, 19, 10, DIR_RIGHT);
    w.time_left = 37;
    status_dirty = 0;

    game_tick(w);

    EXPECT_EQ(w.time_left, 47);
    EXPECT_EQ(status_dirty, 0);
    EXPECT_EQ(maze_table[0].cell(20, 10), CELL_WORM);
    EXPECT_TRUE(fake::of(fake::op::text).empty());
    EXPECT_EQ(testing::relative(speaker(), 0, speaker().size()), bonus_sound);
}

TEST_F(Tick, TurningBackIntoTheBodyDestroysTheWorm) {
    worm_before(0, 10, 5, DIR_RIGHT);
    w.dir = DIR_LEFT;
    game_tick(w);
    // Reversing onto slot 1 ends the life. One life is lost, and the worm is cleared from both the
    // grid and the screen.
    EXPECT_EQ(life_over, 1);
    EXPECT_EQ(w.lives, 2);
    EXPECT_EQ(testing::count_cells(0, CELL_WORM), 0);
    EXPECT_EQ(fake::worm_cells_shown(), 0);
}

// For these codes the tick changes nothing at all: no move, no sound, no time passing and no
// drawing.
TEST_F(Tick, CodesWithoutMeaningDoNothingAtAll) {
    for (std::uint8_t code :
         {std::uint8_t{9}, std::uint8_t{11}, std::uint8_t{128}, std::uint8_t{255}}) {
        SCOPED_TRACE(int{code});
        testing::open_level(0);
        testing::put(0, 20, 10, code);
        worm_before(0, 19, 10, DIR_RIGHT);
        const worm_state before = w;
        const auto grid = testing::table_bytes();
        const auto start = machine().now_us();

        game_tick(w);

        EXPECT_TRUE(testing::same_worm(w, before));
        EXPECT_EQ(testing::table_bytes(), grid);
        EXPECT_TRUE(speaker().empty());
        EXPECT_EQ(machine().now_us(), start);
        EXPECT_TRUE(fake::calls.empty());
    }
}

// Each counter is capped rather than wrapped: length at 253, score at 65535 and time at 32767. For
// example, 65500 + 100 gives 65535, and 252 + 2 gives 253.
TEST_F(Tick, CountersStopAtTheirLimits) {
    struct limit_case {
        std::uint8_t code;
        int length, score, time_left;
        int want_length, want_score, want_time;
    };
    const limit_case cases[] = {
        {CELL_FOOD, 252, 65400, 10, 253, 65500, 10},
        {CELL_FOOD, 253, 65500, 10, 253, 65535, 10},
        {CELL_MEGA_FOOD, 252, 65300, 10, 253, 65535, 10},
        {CELL_MEGA_FOOD, 253, 65535, 10, 253, 65535, 10},
        {CELL_EXTRA_TIME, 20, 0, 32757, 20, 0, 32767},
        {CELL_EXTRA_TIME, 20, 0, 32760, 20, 0, 32767},
    };
    // With the music off, the meals play no tune, so the test checks only the counters.
    sound_on = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.code});
        testing::open_level(0);
        testing::put(0, 20, 10, c.code);
        worm_before(0, 19, 10, DIR_RIGHT, 6);
        // The counters are overwritten after a six-cell worm is laid, so the grid still holds the
        // short body whatever length is set.
        w.length = static_cast<std::uint8_t>(c.length);
        w.score = static_cast<std::uint16_t>(c.score);
        w.time_left = static_cast<std::int16_t>(c.time_left);

        game_tick(w);

        EXPECT_EQ(w.length, c.want_length);
        EXPECT_EQ(w.score, c.want_score);
        EXPECT_EQ(w.time_left, c.want_time);
    }
}

}  // namespace
}  // namespace zarpel
