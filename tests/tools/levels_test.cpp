// The shipped levels played by the real rules: what a worm can reach from each start, and
// a few hundred demo games that must keep the worm inside the playfield.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "demo_run.h"
#include "game/rules.h"
#include "sound/sound.h"
#include "support/headless_session.h"
#include "tree.h"

namespace zarpel::testing {
namespace {

// Runs in the build folder, where the maze file the build packed lies.
class in_build_folder : public ::testing::Test {
  protected:
    void SetUp() override {
        char here[4096];
        ASSERT_NE(::getcwd(here, sizeof here), nullptr);
        old_dir_ = here;
        ASSERT_EQ(::chdir(tree_build_dir().c_str()), 0);
    }
    void TearDown() override { [[maybe_unused]] int rc = ::chdir(old_dir_.c_str()); }

  private:
    std::string old_dir_;
};

struct place {
    int level, col, row;
    auto operator<=>(const place&) const = default;
};

constexpr int dcol[5] = {0, 0, 1, 0, -1};
constexpr int drow[5] = {0, -1, 0, 1, 0};

class Reachability : public in_build_folder {
  protected:
    headless_session session;
    level_record pristine[MAZE_LEVELS];

    void SetUp() override {
        in_build_folder::SetUp();
        reset_game();
        reset_sound();
        sound_on = 0;
        load_maze_table();
        std::memcpy(pristine, maze_table, sizeof pristine);
    }

    // Where one real tick takes a worm that stands on `from` and sets off in dir, on the
    // maze as loaded: the same place after a bump, another place after a move, a jump or
    // a stairway. A worm that explodes on TNT is taken to stand on the spent TNT's cell, as
    // a long enough worm or the next life would.
    place tick_from(place from, int dir) {
        std::memcpy(&maze_table[from.level], &pristine[from.level], sizeof(level_record));
        worm = worm_state{};
        worm.length = 5;
        worm.lives = 3;
        worm.time_left = 100;
        worm.level = static_cast<std::uint8_t>(from.level);
        place_worm(worm, from.col, from.row, dir);
        life_over = 0;
        game_tick(worm);
        if (life_over != 0) return {from.level, from.col + dcol[dir], from.row + drow[dir]};
        return {worm.level, worm.seg_col[0], worm.seg_row[0]};
    }
};

TEST_F(Reachability, EveryItemTransporterAndStairwayCanBeReachedFromTheStartOfItsLevel) {
    std::map<std::pair<place, int>, place> moves;  // (place, dir) -> place, each ticked once
    for (int start = 0; start < MAZE_LEVELS; ++start) {
        SCOPED_TRACE("level " + std::to_string(start + 1) + " " + pristine[start].level_name);
        const level_record& s = pristine[start];
        std::set<place> seen{{start, s.start_col, s.start_row}};
        std::vector<place> todo(seen.begin(), seen.end());
        std::set<place> touched;  // cells a move was aimed at
        while (!todo.empty()) {
            place p = todo.back();
            todo.pop_back();
            for (int dir = 1; dir <= 4; ++dir) {
                touched.insert({p.level, p.col + dcol[dir], p.row + drow[dir]});
                auto key = std::make_pair(p, dir);
                auto known = moves.find(key);
                place q = known != moves.end() ? known->second : moves[key] = tick_from(p, dir);
                if (q == p) continue;
                ASSERT_TRUE(q.level >= 0 && q.level < MAZE_LEVELS && q.col >= 1 && q.col <= 37 &&
                            q.row >= 1 && q.row <= 21)
                    << "from (" << p.col << ", " << p.row << ") of level " << p.level + 1
                    << " moving " << dir << " to (" << q.col << ", " << q.row << ") of level "
                    << q.level + 1;
                std::uint8_t landed = pristine[q.level].cell(q.col, q.row);
                bool stepped =
                    q.level == p.level && std::abs(q.col - p.col) + std::abs(q.row - p.row) == 1;
                EXPECT_TRUE(stepped || landed == CELL_EMPTY)
                    << "a jump or stairway from (" << p.col << ", " << p.row << ") lands on code "
                    << int(landed);
                if (seen.insert(q).second) todo.push_back(q);
            }
        }
        for (int col = 0; col < PLAY_COLS; ++col)
            for (int row = 0; row < MAZE_ROWS; ++row) {
                std::uint8_t code = s.cell(col, row);
                if (code >= CELL_TRANSPORTER && code <= CELL_EXTRA_TIME) {
                    EXPECT_TRUE(touched.count({start, col, row}))
                        << "code " << int(code) << " at (" << col << ", " << row
                        << ") cannot be reached";
                }
            }
        if (start < MAZE_LEVELS - 1) {
            bool below = std::any_of(seen.begin(), seen.end(),
                                     [&](const place& p) { return p.level == start + 1; });
            EXPECT_TRUE(below) << "no way down";
        }
    }
}

class DemoGames : public in_build_folder {};

TEST_F(DemoGames, KeepTheWormInsideThePlayfieldAndOffWallsAndItems) {
    int went_down = 0, went_up = 0, explosions = 0;
    std::set<int> levels_visited;
    for (unsigned i = 0; i < 300; ++i) {
        const unsigned seed = (i * 2654435761u) & 0xFFFF;
        auto game = demo::play_demo(seed);
        for (const auto& f : game.faults) ADD_FAILURE() << f;
        ASSERT_FALSE(game.stays.empty()) << "seed " << seed;
        EXPECT_GE(game.start_level, 0);
        EXPECT_LE(game.start_level, 5);
        EXPECT_GE(game.start_length, 5);
        EXPECT_LE(game.start_length, 25);
        for (const auto& s : game.stays) {
            levels_visited.insert(s.level);
            went_down += s.how == demo::leaving::down;
            went_up += s.how == demo::leaving::up;
            explosions += s.how == demo::leaving::destroyed;
        }
    }
    // The autopilot heads for the downstairs it passes: the mazes must put some in its way.
    EXPECT_GT(went_down, 0);
    EXPECT_GT(explosions, 0);
    EXPECT_GE(levels_visited.size(), 6u);
}

}  // namespace
}  // namespace zarpel::testing
