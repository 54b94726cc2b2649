// Explosions: how much of the worm goes, how it looks and sounds, and what is left.
#include <algorithm>

#include "rules_fixture.h"

namespace zarpel {
namespace {

using testing::rules_test;
using testing::tone;

class Explosion : public rules_test {
  protected:
    worm_state w{};

    void SetUp() override {
        rules_test::SetUp();
        testing::open_level(0);
        w.lives = 3;
        w.time_left = 100;
    }
    // Head on (20, 10) moving right, tail to its left.
    void lay(int length, int moves) {
        testing::lay_worm(w, 0, 20, 10, DIR_RIGHT, length, moves);
        machine().clear_speaker_log();
    }
    std::vector<tone> speaker_since(std::size_t from) {
        return testing::relative(machine().speaker_log(), from, machine().speaker_log().size());
    }
};

TEST_F(Explosion, ALongEnoughWormLosesItsFrontAndLivesOn) {
    struct survive_case {
        int n;
        int length_after;
    };
    for (const survive_case c : {survive_case{4, 2}, survive_case{5, 1}}) {
        SCOPED_TRACE(c.n);
        testing::open_level(0);
        lay(5, 6);  // fully grown: the head and five body cells, (15, 10) to (20, 10)
        status_dirty = 0;

        explode_worm(w, c.n);

        EXPECT_EQ(w.length, c.length_after);
        EXPECT_EQ(w.grown, c.length_after);
        EXPECT_EQ(status_dirty, 1);
        EXPECT_EQ(life_over, 0);
        EXPECT_EQ(w.lives, 3);
        EXPECT_EQ(fake::worm_cells_shown(), c.length_after);
        // The new head is the first cell behind the blast.
        EXPECT_EQ(w.seg_col[0], 20 - c.n);
        EXPECT_EQ(fake::shown[20 - c.n][10], TILE_HEAD);
        EXPECT_EQ(maze_table[0].cell(20 - c.n, 10), CELL_WORM);
        for (int col = 20 - c.n + 1; col <= 20; ++col) {
            EXPECT_EQ(maze_table[0].cell(col, 10), CELL_EMPTY);
            EXPECT_EQ(fake::shown[col][10], TILE_BLANK);
        }
        EXPECT_EQ(testing::count_cells(0, CELL_WORM), c.length_after);

        // The next move leaves the tail where it is: the worm is back to length + 1 cells.
        sound_on = 0;
        game_tick(w);
        sound_on = 1;
        EXPECT_EQ(fake::worm_cells_shown(), c.length_after + 1);
        EXPECT_EQ(testing::count_cells(0, CELL_WORM), c.length_after + 1);
    }
}

TEST_F(Explosion, ABlastReachingTheTailDestroysTheWormAndCostsALife) {
    struct destroy_case {
        int n;
        int lives_before, lives_after;
    };
    const auto lost_sound = testing::sound_of_tune(machine(), TUNE_LIFE_LOST);
    for (const destroy_case c :
         {destroy_case{6, 3, 2}, destroy_case{255, 1, 0}, destroy_case{10, 0, 0}}) {
        SCOPED_TRACE(c.n);
        testing::open_level(0);
        lay(7, 5);  // still growing: head and five body cells, grown 5
        w.lives = static_cast<std::uint8_t>(c.lives_before);
        life_over = 0;

        explode_worm(w, c.n);

        EXPECT_EQ(life_over, 1);
        EXPECT_EQ(w.lives, c.lives_after);
        EXPECT_EQ(w.length, 5);
        EXPECT_EQ(testing::count_cells(0, CELL_WORM), 0);
        EXPECT_EQ(fake::worm_cells_shown(), 0);
        for (int col = 15; col <= 20; ++col) EXPECT_EQ(fake::shown[col][10], TILE_BLANK);
        // Six cells of two beeps each, then the tune.
        const auto heard = speaker_since(0);
        ASSERT_EQ(heard.size(), 24 + lost_sound.size());
        EXPECT_EQ(testing::relative(machine().speaker_log(), 24, machine().speaker_log().size()),
                  lost_sound);
        EXPECT_EQ(heard[24].at_us, 6 * 120'000u);
    }
}

TEST_F(Explosion, FireRunsDownTheWormBurstThenEmberThenBlank) {
    lay(5, 2);  // head on (20, 10), body (19, 10) and the placement cell (18, 10): grown 2
    const std::uint64_t t0 = machine().now_us();

    explode_worm(w, 255);

    struct paint {
        int tile, col;
        std::uint64_t at_ms;
        bool operator==(const paint&) const = default;
    };
    std::vector<paint> painted;
    for (const auto& c : fake::of(fake::op::paint))
        painted.push_back({c.tile, c.col, (c.at_us - t0) / 1000});
    const std::vector<paint> expected = {
        {TILE_BURST, 20, 0},                                                  // pass 0
        {TILE_BURST, 19, 120}, {TILE_EMBER, 20, 180},                         // pass 1
        {TILE_BURST, 18, 240}, {TILE_EMBER, 19, 300}, {TILE_BLANK, 20, 300},  // pass 2
        {TILE_BLANK, 18, 360}, {TILE_BLANK, 19, 360},                         // the last two
    };
    EXPECT_EQ(painted, expected);
    for (const auto& c : fake::of(fake::op::paint)) EXPECT_EQ(c.row, 10);

    // Each cell: 30 Hz for 60 ms, then 60 Hz for 60 ms.
    const auto heard = speaker_since(0);
    ASSERT_GE(heard.size(), 12u);
    for (int pass = 0; pass < 3; ++pass) {
        const std::uint64_t t = pass * 120'000u;
        const std::vector<tone> beeps = {
            {t, 30}, {t + 60'000, 0}, {t + 60'000, 60}, {t + 120'000, 0}};
        EXPECT_EQ(std::vector<tone>(heard.begin() + pass * 4, heard.begin() + pass * 4 + 4), beeps)
            << pass;
    }
    EXPECT_EQ(life_over, 1);
}

// The countdown keeps running during the blast: the time field follows the clock, and the
// time can run out in the middle.
TEST_F(Explosion, TheCountdownRunsOnDuringTheBlast) {
    struct clock_case {
        const char* what;
        int length, moves, n;  // the worm and the blast
        int time_left;
        bool survives;
    };
    const clock_case cases[] = {
        {"survived, time left", 8, 9, 6, 30, true},
        {"destroyed, time runs out", 5, 6, 255, 1, false},
        {"survived, time runs out", 8, 9, 6, 1, true},
    };
    const auto time_up = testing::sound_of_tune(machine(), TUNE_TIME_UP);
    const auto lost = testing::sound_of_tune(machine(), TUNE_LIFE_LOST);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_sound();
        testing::open_level(0);
        lay(c.length, c.moves);
        life_over = 0;
        w.lives = 3;
        w.time_left = static_cast<std::int16_t>(c.time_left);
        // 0.9 s into a second: the next second begins during the first cell's beeps.
        delay(static_cast<std::uint16_t>((1900 - (machine().now_us() / 1000) % 1000) % 1000));
        gettime(&clock_ref);
        fake::calls.clear();
        const std::size_t from = machine().speaker_log().size();
        const std::uint64_t t0 = machine().now_us();

        explode_worm(w, c.n);

        // Redrawn at the end of the first pass, between the first and second bursts.
        const auto texts = fake::of(fake::op::text);
        ASSERT_GE(texts.size(), 1u);
        if (c.time_left > 1) {
            EXPECT_EQ(texts.size(), 1u);
        }
        EXPECT_EQ(texts[0].text, std::to_string(std::max(0, c.time_left - 1)));
        EXPECT_EQ(texts[0].at_us, t0 + 120'000);
        EXPECT_EQ(life_over, c.survives && c.time_left > 1 ? 0 : 1);
        EXPECT_EQ(w.length, c.survives ? c.length - (c.n - 1) : 5);

        auto heard =
            testing::relative(machine().speaker_log(), from, machine().speaker_log().size());
        if (c.time_left == 1) {
            EXPECT_EQ(w.lives, 0);
            // The time-up tune sounds after the first cell's beeps; the blast goes on after it.
            ASSERT_GE(heard.size(), 4 + time_up.size());
            auto tune =
                testing::relative(machine().speaker_log(), from + 4, from + 4 + time_up.size());
            EXPECT_EQ(tune, time_up);
            EXPECT_EQ(heard[4 + time_up.size()].hz, 30u);
            if (!c.survives) {
                auto tail = testing::relative(machine().speaker_log(),
                                              machine().speaker_log().size() - lost.size(),
                                              machine().speaker_log().size());
                EXPECT_EQ(tail, lost);
            }
        } else {
            EXPECT_EQ(w.lives, 3);
            EXPECT_EQ(heard.size(), std::size_t(c.n) * 4);
        }
    }
}

}  // namespace
}  // namespace zarpel
