// Whole games on the headless machine, from the maze file to the end screen: a play game
// steered by keys through a fixture maze, and demo games driven by the autopilot.
#include <algorithm>
#include <map>
#include <tuple>

#include "rules_fixture.h"

namespace zarpel {
namespace {

using testing::rules_test;

constexpr std::uint8_t UP = 72, DOWN = 80, LEFT = 75, RIGHT = 77;

// The worm as it stood at the end of each tick (after the counters, before the key poll).
struct tick_record {
    int lives, level, col, row, length, score, time_left;
    std::uint64_t at_us;
};

class WholeGame : public rules_test {
  protected:
    testing::maze_folder folder;
    std::vector<tick_record> ticks;

    // Keys a player presses when the head reaches a cell for the visit-th time in a life.
    struct key {
        std::uint64_t after_ms;
        std::uint8_t ascii, scan;
    };
    struct press_at {
        int lives, level, col, row, visit;
        std::vector<key> keys;
    };
    std::vector<press_at> presses;
    std::map<std::tuple<int, int, int, int>, int> visits;

    void SetUp() override {
        rules_test::SetUp();
        machine().set_time_limit_ms(600'000);
        fake::on_refresh = [this](worm_state& w) { on_tick(w); };
    }

    void on_tick(const worm_state& w) {
        const std::uint64_t now = machine().now_us();
        ticks.push_back(
            {w.lives, w.level, w.seg_col[0], w.seg_row[0], w.length, w.score, w.time_left, now});
        const int visit = ++visits[{w.lives, w.level, w.seg_col[0], w.seg_row[0]}];
        for (const auto& p : presses)
            if (p.lives == w.lives && p.level == w.level && p.col == w.seg_col[0] &&
                p.row == w.seg_row[0] && p.visit == visit)
                for (const auto& k : p.keys)
                    machine().press(now / 1000 + k.after_ms, k.ascii, k.scan);
    }

    void press(int lives, int level, int col, int row, std::uint8_t ascii, std::uint8_t scan = 0,
               int visit = 1) {
        presses.push_back({lives, level, col, row, visit, {{0, ascii, scan}}});
    }

    // The first tick that ends with the head on a cell, from a given tick on.
    std::size_t tick_at(int lives, int level, int col, int row, std::size_t from = 0) const {
        for (std::size_t i = from; i < ticks.size(); ++i)
            if (ticks[i].lives == lives && ticks[i].level == level && ticks[i].col == col &&
                ticks[i].row == row)
                return i;
        ADD_FAILURE() << "the head never reached (" << col << ", " << row << ") on level " << level
                      << " with " << lives << " lives";
        return 0;
    }
    std::uint64_t took_ms(std::size_t i) const {
        return (ticks[i].at_us - ticks[i - 1].at_us) / 1000;
    }

    int calls(fake::op what) const { return static_cast<int>(fake::of(what).size()); }
};

// Level 0: from the start (2, 2) down to a row of food, against a wall, down past TNT to a
// transporter that throws the worm up to row 1 and left to the downstairs; level 1 leads
// straight to upstairs back to level 0, where the worm lands in a short dead end.
void build_play_mazes() {
    for (int level = 0; level < MAZE_LEVELS; ++level) {
        testing::open_level(level);
        testing::set_start(level, 2, 2, DIR_RIGHT, "Fixture");
    }
    testing::wall_level(0);
    testing::carve(0, 2, 2, 3, 2);
    testing::put(0, 4, 2, CELL_TNT);  // two cells from the start: fatal
    testing::carve(0, 3, 3, 3, 6);
    testing::carve(0, 3, 6, 20, 6);
    testing::put(0, 5, 6, CELL_FOOD);
    testing::put(0, 7, 6, CELL_MEGA_FOOD);
    testing::put(0, 9, 6, CELL_MEGA_FOOD);
    testing::put(0, 11, 6, CELL_MEGA_FOOD);
    testing::put(0, 13, 6, CELL_EXTRA_TIME);
    testing::carve(0, 20, 7, 20, 19);
    testing::put(0, 20, 17, CELL_TNT);  // after a long straight run: survived
    testing::put(0, 20, 20, CELL_TRANSPORTER);
    testing::carve(0, 11, 1, 18, 1);
    testing::put(0, 10, 1, CELL_DOWNSTAIRS);
    testing::carve(0, 2, 1, 4, 1);

    testing::wall_level(1);
    testing::set_start(1, 2, 5, DIR_RIGHT, "Below");
    testing::carve(1, 2, 5, 4, 5);
    testing::carve(1, 6, 1, 9, 1);
    testing::put(1, 5, 1, CELL_UPSTAIRS);
}

TEST_F(WholeGame, APlayGameSteeredThroughEveryKindOfCell) {
    build_play_mazes();
    folder.write_table();
    reset_game();
    title_dirty = 0;

    // Life 1 (3 lives).
    press(3, 0, 3, 2, 0, DOWN);
    press(3, 0, 3, 6, 0, RIGHT);
    press(3, 0, 10, 6, 'M');  // the mega food at (11, 6) is eaten in silence
    press(3, 0, 11, 6, 'm');
    press(3, 0, 14, 6, '3');
    press(3, 0, 16, 6, '1');
    press(3, 0, 18, 6, '2');
    press(3, 0, 20, 6, 0, DOWN, 2);  // after bumping into the wall once
    presses.push_back(
        {3, 0, 20, 8, 1, {{0, ' ', 0}, {317'500, 0, UP}}});  // paused; Up only ends the pause
    press(3, 0, 18, 1, 0, LEFT);
    press(3, 0, 2, 1, 0, RIGHT);  // straight back into the body
    // Life 2 runs straight into the TNT beside the start. Life 3 quits at once.
    press(1, 0, 3, 2, 27);

    worm_state& w = worm;
    run_game(w);

    // The end: the high-score table for a play game, then back to the menu.
    ASSERT_EQ(calls(fake::op::high_scores), 1);
    EXPECT_EQ(calls(fake::op::legend), 0);
    EXPECT_EQ(fake::of(fake::op::high_scores)[0].score, 100 + 3 * 250);
    EXPECT_EQ(w.lives, 0);
    EXPECT_EQ(w.level, 0);
    EXPECT_EQ(demo_mode, 0);
    EXPECT_EQ(title_dirty, 1);
    EXPECT_EQ(step_delay, 150);
    EXPECT_EQ(sound_on, 1);

    // Three lives on level 0, and a visit to level 1 and back.
    std::vector<int> drawn_levels;
    for (const auto& c : fake::of(fake::op::playfield)) drawn_levels.push_back(c.level);
    EXPECT_EQ(drawn_levels, (std::vector<int>{0, 1, 0, 0, 0}));
    const auto first = fake::of(fake::op::playfield)[0];
    EXPECT_EQ(first.length, 5);
    EXPECT_EQ(first.score, 0);
    // The first move starts 750 ms after the playfield; an empty move takes 10 + 150 ms.
    EXPECT_EQ(ticks[0].at_us - first.at_us, (750 + 160) * 1000u);
    EXPECT_EQ(ticks[0].time_left, 100);

    // Meals, and the silent one.
    const std::size_t food = tick_at(3, 0, 5, 6);
    EXPECT_EQ(ticks[food].score, 100);
    EXPECT_EQ(ticks[food].length, 6);
    const std::size_t third_mega = tick_at(3, 0, 11, 6);
    EXPECT_EQ(ticks[third_mega].length, 12);
    EXPECT_GT(took_ms(tick_at(3, 0, 9, 6)), 0u) << "a meal takes the time of its tune";
    EXPECT_EQ(took_ms(third_mega), 0u) << "with the sound off it takes none";
    const auto& log = machine().speaker_log();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [&](auto& s) {
                                return s.at_us > ticks[third_mega - 1].at_us &&
                                       s.at_us <= ticks[third_mega].at_us;
                            }),
              0);
    const std::size_t bonus = tick_at(3, 0, 13, 6);
    EXPECT_GE(ticks[bonus].time_left - ticks[bonus - 1].time_left, 9);
    EXPECT_LE(ticks[bonus].time_left - ticks[bonus - 1].time_left, 10);

    // Speed keys: each empty move takes the click and the new step wait.
    const std::pair<int, std::uint64_t> paces[] = {
        {15, 110}, {16, 110}, {17, 210}, {18, 210}, {19, 160}};
    for (auto [col, ms] : paces)
        EXPECT_EQ(took_ms(tick_at(3, 0, col, 6)), ms) << "entering column " << col;

    // The wall: one tick in place, then on down.
    const std::size_t corner = tick_at(3, 0, 20, 6);
    EXPECT_EQ(ticks[corner + 1].col, 20);
    EXPECT_EQ(ticks[corner + 1].row, 6);
    EXPECT_EQ(ticks[corner + 2].row, 7);

    // The pause: more than five minutes pass, the countdown does not notice, the worm goes
    // on down as before.
    const std::size_t paused = tick_at(3, 0, 20, 8);
    EXPECT_EQ(ticks[paused + 1].row, 9);
    EXPECT_GE(ticks[paused + 1].at_us - ticks[paused].at_us, 317'500'000u);
    EXPECT_GE(ticks[paused + 1].time_left, ticks[paused].time_left - 1);

    // TNT after a long run: the front goes, the worm lives on from the cell behind the blast.
    const std::size_t blast = tick_at(3, 0, 20, 16) + 1;
    const int blown = 12 - ticks[blast].length + 1;
    EXPECT_GE(blown, 4);
    EXPECT_LE(blown, 10);
    EXPECT_EQ(ticks[blast].lives, 3);
    EXPECT_EQ(ticks[blast].col, 20);
    EXPECT_EQ(ticks[blast].row, 17 - blown);

    // The transporter at (20, 20) throws the worm to (18, 1); the stairs to level 1 and back.
    EXPECT_EQ(tick_at(3, 0, 18, 1), tick_at(3, 0, 20, 19) + 1);
    EXPECT_EQ(tick_at(3, 1, 9, 1), tick_at(3, 0, 11, 1) + 1);
    EXPECT_EQ(tick_at(3, 0, 4, 1), tick_at(3, 1, 6, 1) + 1);
    EXPECT_EQ(took_ms(tick_at(3, 1, 8, 1)), 150u) << "one level down waits 10 ms less";

    // Into the body: the next life starts at the start cell with length 5.
    const std::size_t second_life = tick_at(2, 0, 3, 2);
    EXPECT_EQ(ticks[second_life - 1].lives, 2);
    EXPECT_EQ(ticks[second_life].length, 5);
    EXPECT_EQ(ticks[second_life].score, 850);
    // Two cells from the start, TNT is fatal.
    EXPECT_EQ(ticks[second_life + 1].lives, 1);
    // Esc in the third life ends the game after its first tick.
    EXPECT_EQ(ticks.back().lives, 1);
    EXPECT_EQ(ticks.back().col, 3);
    EXPECT_GT(ticks.back().time_left, 0);
}

// All levels one long corridor winding down the maze: rows 1, 3, ..., 21, joined at
// alternate ends. The autopilot follows it without ever running into anything.
void build_winding_mazes() {
    for (int level = 0; level < MAZE_LEVELS; ++level) {
        testing::wall_level(level);
        testing::set_start(level, 1, 1, DIR_RIGHT, "Winding");
        for (int row = 1; row <= 21; row += 2) testing::carve(level, 1, row, 37, row);
        for (int row = 2; row <= 20; row += 2)
            testing::put(level, (row / 2) % 2 == 1 ? 37 : 1, row, CELL_EMPTY);
    }
}

// The start (1, 1), an empty cell, then two TNT cells: every life ends in a blast.
void build_deadly_mazes() {
    for (int level = 0; level < MAZE_LEVELS; ++level) {
        testing::wall_level(level);
        testing::set_start(level, 1, 1, DIR_RIGHT, "Deadly");
        testing::carve(level, 1, 1, 2, 1);
        testing::carve(level, 3, 1, 4, 1, CELL_TNT);
    }
}

class DemoGame : public WholeGame {
  protected:
    void start_demo() {
        folder.write_table();
        reset_game();
        title_dirty = 0;
        demo_mode = 1;
        start_us = machine().now_us();
        // The headless calendar gives seed 25024 at its start and 25027 three seconds on;
        // their first two draws are 15196 and 10383, and 16235 and 9736: length 14 from the
        // first draw and level 1 (the second) from the second, either way.
        const std::int64_t seed = time(nullptr) & 0xFFFF;
        ASSERT_TRUE(seed == 25024 || seed == 25027) << "a demo started at seed " << seed;
        expected_length = 14;
        expected_level = 1;
        try {
            run_game(worm);
        } catch (const program_exit& e) {
            FAIL() << "exit " << e.status << ": " << machine().console();
        }
    }
    void expect_demo_ended() {
        EXPECT_EQ(calls(fake::op::legend), 1);
        EXPECT_EQ(calls(fake::op::high_scores), 0);
        EXPECT_EQ(worm.lives, 0);
        EXPECT_EQ(demo_mode, 0);
        EXPECT_EQ(title_dirty, 1);
        ASSERT_GE(calls(fake::op::playfield), 1);
        const auto first = fake::of(fake::op::playfield)[0];
        EXPECT_EQ(first.length, expected_length) << "the first draw gives the length";
        EXPECT_EQ(first.level, expected_level) << "the second draw gives the level";
        ASSERT_FALSE(ticks.empty());
        EXPECT_EQ(ticks[0].time_left, 20);
    }
    std::uint64_t start_us = 0;
    int expected_length = 0, expected_level = 0;
};

TEST_F(DemoGame, EndsWhenTheTimeRunsOut) {
    build_winding_mazes();
    const std::uint64_t bump_us = testing::tune_duration_us(machine(), TUNE_WALL);
    const auto time_up = testing::sound_of_tune(machine(), TUNE_TIME_UP);
    start_demo();

    expect_demo_ended();
    EXPECT_EQ(worm.time_left, 0);
    EXPECT_EQ(calls(fake::op::playfield), 1) << "one life, never lost";
    EXPECT_EQ(
        std::count_if(fake::calls.begin(), fake::calls.end(),
                      [](auto& c) { return c.what == fake::op::paint && c.tile == TILE_BURST; }),
        0);
    // Every tick is a move, or now and then a bump in place. A move on the demo's second
    // level takes the 10 ms click and 140 ms of wait.
    ASSERT_EQ(worm.level, 1);
    const std::uint64_t move_ms = 150;
    for (std::size_t i = 1; i + 1 < ticks.size(); ++i) {
        const bool moved = ticks[i].col != ticks[i - 1].col || ticks[i].row != ticks[i - 1].row;
        EXPECT_EQ(ticks[i].at_us - ticks[i - 1].at_us, moved ? move_ms * 1000 : bump_us)
            << "tick " << i;
    }
    // Twenty seconds from the start of the life, and the time-up tune at the very end.
    const std::uint64_t life_start = fake::of(fake::op::playfield)[0].at_us;
    const std::uint64_t ended = fake::of(fake::op::legend)[0].at_us;
    EXPECT_GE(ended - life_start, 20'000'000u);
    EXPECT_LE(ended - life_start, 20'000'000u + move_ms * 1000 + bump_us + 3'000'000);
    const auto& log = machine().speaker_log();
    ASSERT_GE(log.size(), time_up.size());
    EXPECT_EQ(testing::relative(log, log.size() - time_up.size(), log.size()), time_up);
}

TEST_F(DemoGame, EndsAtOnceOnAQuitKey) {
    for (const char quit : {'\x1b', 'q'}) {
        SCOPED_TRACE(int{quit});
        build_winding_mazes();
        ticks.clear();
        fake::reset();
        fake::on_refresh = [this](worm_state& w) { on_tick(w); };
        const std::uint64_t at_ms = machine().now_us() / 1000 + 3000;
        machine().press_char(at_ms, quit);

        start_demo();

        expect_demo_ended();
        const std::uint64_t ended = fake::of(fake::op::legend)[0].at_us;
        EXPECT_GE(ended, at_ms * 1000);
        EXPECT_LE(ended, at_ms * 1000 + 160'000);
        EXPECT_GE(ticks.back().time_left, 16);
    }
}

TEST_F(DemoGame, EndsWhenTheLivesAreGone) {
    build_deadly_mazes();
    start_demo();

    expect_demo_ended();
    EXPECT_EQ(calls(fake::op::playfield), 2) << "two lives";
    EXPECT_GT(worm.time_left, 0);
    EXPECT_EQ(worm.length, 5);
}

}  // namespace
}  // namespace zarpel
