// The demo autopilot: which direction it leaves for the next move, and after how many draws.
#include <algorithm>

#include "rules_fixture.h"

namespace zarpel {
namespace {

using testing::rules_test;

constexpr int HEAD_COL = 10, HEAD_ROW = 10;
constexpr int SEEDS = 300;

// The direction a draw r gives: each of the four takes 8192 values.
int dir_of(int r) {
    if (r < 8192) return DIR_UP;
    if (r < 16384) return DIR_RIGHT;
    if (r < 24576) return DIR_DOWN;
    return DIR_LEFT;
}

class Autopilot : public rules_test {
  protected:
    worm_state w{};
    std::vector<int> r;  // the draws the autopilot will see

    void SetUp() override {
        rules_test::SetUp();
        testing::wall_level(0);
        w.length = 5;
        place_worm(w, HEAD_COL, HEAD_ROW, DIR_RIGHT);
    }
    // The cell next to the head in direction dir holds code.
    void beside(int dir, std::uint8_t code) {
        testing::put(0, HEAD_COL + testing::dcol(dir), HEAD_ROW + testing::drow(dir), code);
    }
    // Runs the autopilot with seed; returns the number of numbers it drew.
    int choose(unsigned seed, int entry_dir) {
        r = testing::draws_after(seed, 400);
        w.dir = static_cast<std::uint8_t>(entry_dir);
        const worm_state before = w;
        autopilot_choose(w);
        worm_state only_dir = before;
        only_dir.dir = w.dir;
        EXPECT_TRUE(testing::same_worm(w, only_dir)) << "the autopilot changes nothing but dir";
        const int next[3] = {rand(), rand(), rand()};
        for (int k = 0; k + 2 < static_cast<int>(r.size()); ++k)
            if (r[k] == next[0] && r[k + 1] == next[1] && r[k + 2] == next[2]) return k;
        ADD_FAILURE() << "the draws used are not a prefix of the sequence";
        return -1;
    }
    // The first try at or after `from` whose draw points to one of dirs; -1 if none.
    int first_try(int from, std::initializer_list<int> dirs) {
        for (int k = from; k < 100; ++k)
            if (std::find(dirs.begin(), dirs.end(), dir_of(r[k])) != dirs.end()) return k;
        return -1;
    }
};

TEST_F(Autopilot, TakesAnItemBesideTheHeadOnTheFirstTryThatPointsAtIt) {
    for (std::uint8_t item : {CELL_FOOD, CELL_MEGA_FOOD, CELL_DOWNSTAIRS, CELL_EXTRA_TIME}) {
        for (int side = DIR_UP; side <= DIR_LEFT; ++side) {
            SCOPED_TRACE(::testing::Message() << "item " << int{item} << " side " << side);
            testing::wall_level(0);
            for (int d = DIR_UP; d <= DIR_LEFT; ++d) beside(d, d == side ? item : CELL_EMPTY);
            for (unsigned seed = 1; seed <= SEEDS; seed += 7) {
                // Heading for the item already, so no empty cell is taken for going straight on.
                const int used = choose(seed, side);
                const int k = first_try(0, {side});
                ASSERT_LE(k, 50) << "fixture: the item is drawn early";
                EXPECT_EQ(w.dir, side);
                EXPECT_EQ(used, k + 1);
            }
        }
    }
}

TEST_F(Autopilot, GoesOnStraightFromTheFiftySecondTryAndTakesAnyFreeCellFromTheSeventySeventh) {
    beside(DIR_RIGHT, CELL_EMPTY);
    beside(DIR_UP, CELL_EMPTY);
    beside(DIR_DOWN, CELL_EMPTY);
    beside(DIR_LEFT, CELL_WORM);
    for (unsigned seed = 1; seed <= SEEDS; ++seed) {
        const int used = choose(seed, DIR_RIGHT);
        int k = first_try(51, {DIR_RIGHT});
        if (k > 75 || k < 0) k = first_try(76, {DIR_RIGHT, DIR_UP, DIR_DOWN});
        ASSERT_GE(k, 0);
        EXPECT_EQ(used, k + 1) << "seed " << seed;
        EXPECT_EQ(w.dir, dir_of(r[k])) << "seed " << seed;
        EXPECT_NE(w.dir, DIR_LEFT);
    }
}

TEST_F(Autopilot, TurnsAsideFromAWallOnlyFromTheSeventySeventhTry) {
    beside(DIR_RIGHT, CELL_WALL);
    beside(DIR_UP, CELL_EMPTY);
    beside(DIR_DOWN, CELL_TNT);
    beside(DIR_LEFT, CELL_WORM);
    int turned = 0;
    for (unsigned seed = 1; seed <= SEEDS; ++seed) {
        const int used = choose(seed, DIR_RIGHT);
        const int k = first_try(76, {DIR_UP, DIR_DOWN});
        if (k < 0) {  // nothing accepted: the hundredth draw stands
            EXPECT_EQ(used, 100);
            EXPECT_EQ(w.dir, dir_of(r[99]));
            continue;
        }
        ++turned;
        EXPECT_EQ(used, k + 1) << "seed " << seed;
        EXPECT_EQ(w.dir, dir_of(r[k])) << "seed " << seed;
    }
    EXPECT_GT(turned, SEEDS * 9 / 10);
}

TEST_F(Autopilot, AcceptsNoWallUpstairsOrBodyAndLetsTheHundredthDrawStand) {
    for (std::uint8_t ahead :
         {CELL_WALL, CELL_UPSTAIRS, CELL_WORM, std::uint8_t{9}, std::uint8_t{200}}) {
        SCOPED_TRACE(int{ahead});
        testing::wall_level(0);
        beside(DIR_RIGHT, ahead);
        beside(DIR_LEFT, CELL_WORM);
        for (unsigned seed = 1; seed <= SEEDS; seed += 13) {
            EXPECT_EQ(choose(seed, DIR_RIGHT), 100);
            EXPECT_EQ(w.dir, dir_of(r[99]));
        }
    }
}

TEST_F(Autopilot, TakesATransporterFromTheSeventySeventhTryThreeTimesInFour) {
    beside(DIR_RIGHT, CELL_TRANSPORTER);
    int taken = 0;
    for (unsigned seed = 1; seed <= SEEDS; ++seed) {
        const int used = choose(seed, DIR_RIGHT);
        // Each try draws a direction; a probe of the transporter from the 77th try on draws
        // once more, and 8192 or more takes it.
        int next = 0, accepted_at = -1;
        for (int tries = 0; tries < 100 && accepted_at < 0; ++tries) {
            const int d = dir_of(r[next++]);
            if (tries > 75 && d == DIR_RIGHT && r[next++] >= 8192) accepted_at = tries;
        }
        EXPECT_EQ(used, next) << "seed " << seed;
        if (accepted_at >= 0) {
            ++taken;
            EXPECT_EQ(w.dir, DIR_RIGHT);
        } else {
            EXPECT_EQ(w.dir, dir_of(r[next - 1])) << "seed " << seed;
        }
    }
    EXPECT_GT(taken, SEEDS / 2);
}

TEST_F(Autopilot, DownstairsOnTheLastLevelAreNoWayOn) {
    w.level = MAZE_LEVELS - 1;
    testing::wall_level(w.level);
    testing::put(w.level, HEAD_COL + 1, HEAD_ROW, CELL_DOWNSTAIRS);
    for (unsigned seed = 1; seed <= SEEDS; seed += 17) EXPECT_EQ(choose(seed, DIR_RIGHT), 100);
}

}  // namespace
}  // namespace zarpel
