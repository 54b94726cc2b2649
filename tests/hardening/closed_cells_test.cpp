// With the music off a bounce, a transporter jump and a flight of stairs take no time. A
// maze in which a worm can reach a place that it leaves only by such moves holds it there
// for ever while no time passes, so not even the countdown ends the game. The checks refuse
// such a maze, naming the place, and take every maze in which no worm can be caught.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "game/maze_check.h"
#include "game/maze_format.h"

namespace zarpel {
namespace {

using mazefile::cell_offset;

constexpr std::uint8_t EMPTY = 0, WALL = 1, TRANSPORTER = 2, FOOD = 3, DOWNSTAIRS = 5, UPSTAIRS = 6;

// Eleven walled boxes, each life starting at (5, 5) moving right. Without stairs, a game
// only ever sees the levels it can start on: 1 to 6.
std::vector<std::uint8_t> boxes() {
    std::vector<std::uint8_t> plain(mazefile::FILE_SIZE, 0);
    for (int level = 0; level < mazefile::LEVELS; ++level) {
        std::uint8_t* rec = plain.data() + mazefile::record_offset(level);
        rec[mazefile::START_COL_OFFSET] = 5;
        rec[mazefile::START_ROW_OFFSET] = 5;
        rec[mazefile::START_DIR_OFFSET] = 2;
        rec[mazefile::NAME_OFFSET] = 'B';
        for (int col = 0; col < mazefile::PLAY_COLS; ++col)
            for (int row = 0; row < mazefile::ROWS; ++row) {
                const bool border = col == 0 || col == 38 || row == 0 || row == 22;
                plain[cell_offset(level, col, row)] = border ? WALL : EMPTY;
            }
    }
    return plain;
}

struct cell_edit {
    int level, col, row;
    std::uint8_t code;
};
using edits = std::vector<cell_edit>;

edits operator+(edits a, const edits& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

edits without_last(edits e) {
    e.pop_back();
    return e;
}

edits on_level(edits e, int level) {
    for (auto& c : e) c.level += level;
    return e;
}

// Places named as the report names them, "level L, cell (c, r)"; none for a maze taken.
struct trap_case {
    const char* what;
    edits changes;
    std::vector<std::string> named;
};

void PrintTo(const trap_case& c, std::ostream* os) {
    *os << c.what;
}

class Traps : public ::testing::TestWithParam<trap_case> {};

TEST_P(Traps, AreRefusedWhereTheWormIsCaughtAndNowhereElse) {
    auto plain = boxes();
    for (const auto& e : GetParam().changes) plain[cell_offset(e.level, e.col, e.row)] = e.code;
    const auto problems = mazefile::check_plain(plain.data());
    std::vector<std::string> named;
    for (const auto& p : problems) {
        const std::string line = mazefile::describe(p);
        named.push_back(line.substr(0, line.find(':')));
        EXPECT_THAT(line, ::testing::HasSubstr("no time passes")) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
    EXPECT_EQ(named, GetParam().named);
}

// A transporter at (21, 11) entered moving right comes out of its mirror cell (17, 11)
// moving left, onto (16, 11), walled in on all four sides.
const edits transporter_exit_walled = {{0, 21, 11, TRANSPORTER},
                                       {0, 17, 11, WALL},
                                       {0, 15, 11, WALL},
                                       {0, 16, 10, WALL},
                                       {0, 16, 12, WALL}};
// Downstairs at (30, 5) of level 1, taken moving right, set the worm on (31, 5) of level 2.
const edits stairs_arrival_walled = {
    {0, 30, 5, DOWNSTAIRS}, {1, 30, 5, WALL}, {1, 32, 5, WALL}, {1, 31, 4, WALL}, {1, 31, 6, WALL}};

// Downstairs at (17, 11) set the worm on (18, 11) of the next level, walled on three sides;
// the fourth is the centre transporter, its own mirror image, which turns the worm round
// onto the cell it came from.
const edits stairs_beside_the_centre = {{0, 17, 11, DOWNSTAIRS},
                                        {1, 19, 11, TRANSPORTER},
                                        {1, 17, 11, WALL},
                                        {1, 18, 10, WALL},
                                        {1, 18, 12, WALL}};

// Transporters on the border at (0, 11) and (38, 11) pass the worm between (1, 11) and
// (37, 11), each walled on its other three sides; upstairs at (2, 11) of level 2 lead in.
const edits border_pair = {{0, 0, 11, TRANSPORTER}, {0, 38, 11, TRANSPORTER}, {1, 2, 11, UPSTAIRS},
                           {0, 1, 10, WALL},        {0, 1, 12, WALL},         {0, 2, 11, WALL},
                           {0, 37, 10, WALL},       {0, 37, 12, WALL},        {0, 36, 11, WALL}};

// Downstairs at (11, 5) of one level and upstairs at (11, 5) of the next pass the worm
// between (10, 5) above and (12, 5) below, each walled on its other three sides; a
// transporter at (29, 17), entered moving left, leads into (10, 5).
const edits stairs_pair = {{0, 11, 5, DOWNSTAIRS}, {1, 11, 5, UPSTAIRS}, {0, 29, 17, TRANSPORTER},
                           {0, 9, 5, WALL},        {0, 10, 4, WALL},     {0, 10, 6, WALL},
                           {1, 13, 5, WALL},       {1, 12, 4, WALL},     {1, 12, 6, WALL}};

// Downstairs at (11, 5) of level 1 lead from (10, 5), open to the left, to (12, 5) of level
// 2, walled but for the upstairs back. A player walks away; a demo's autopilot takes the
// downstairs whenever it stands beside them.
const edits stairs_a_demo_takes_back_and_forth = {
    {0, 11, 5, DOWNSTAIRS}, {1, 11, 5, UPSTAIRS}, {0, 10, 4, WALL}, {0, 10, 6, WALL},
    {1, 13, 5, WALL},       {1, 12, 4, WALL},     {1, 12, 6, WALL}};

// Along row 11, transporters at columns 2, 6, ..., 34 throw a worm moving right from
// column 1 to 35 moving left, from there to 5 moving right, and so on out to 33, which
// goes back to 3 and then 37; the transporter on the border at (38, 11) closes the ring.
// Not one bounce: every cell of the ring has open neighbours, only not the way it faces.
edits ring() {
    edits e;
    for (int col = 2; col <= 34; col += 4) e.push_back({0, col, 11, TRANSPORTER});
    e.push_back({0, 38, 11, TRANSPORTER});
    return e;
}

// A sealed room holding a walled-in transporter exit, on the level given.
edits sealed_room_trap(int level) {
    return on_level(transporter_exit_walled, level);
}

INSTANTIATE_TEST_SUITE_P(
    Mazes, Traps,
    ::testing::Values(
        trap_case{
            "transporter_exit_walled_in", transporter_exit_walled, {"level 1, cell (16, 11)"}},
        trap_case{"transporter_exit_with_one_way_out", without_last(transporter_exit_walled), {}},
        trap_case{"transporter_exit_with_food_in_the_way",
                  without_last(transporter_exit_walled) + edits{{0, 16, 12, FOOD}},
                  {}},
        trap_case{"transporter_exit_whose_way_on_is_stairs_to_open_ground",
                  transporter_exit_walled + edits{{0, 17, 11, DOWNSTAIRS}},
                  {}},
        trap_case{"stairs_arrival_walled_in", stairs_arrival_walled, {"level 2, cell (31, 5)"}},
        trap_case{"stairs_arrival_with_one_way_out", without_last(stairs_arrival_walled), {}},
        trap_case{"stairs_beside_the_centre_transporter",
                  stairs_beside_the_centre,
                  {"level 2, cell (18, 11)"}},
        trap_case{"stairs_beside_the_centre_transporter_with_one_way_out",
                  without_last(stairs_beside_the_centre),
                  {}},
        trap_case{"pockets_joined_by_border_transporters", border_pair, {"level 1, cell (1, 11)"}},
        trap_case{"pockets_joined_by_border_transporters_one_open", without_last(border_pair), {}},
        trap_case{"pockets_joined_by_border_transporters_no_way_in",
                  border_pair + edits{{1, 2, 11, EMPTY}},
                  {}},
        trap_case{"pockets_joined_by_stairs",
                  stairs_pair,
                  {"level 1, cell (10, 5)", "level 2, cell (12, 5)"}},
        trap_case{"pockets_joined_by_stairs_one_open", without_last(stairs_pair), {}},
        trap_case{"ring_of_transporters", ring(), {"level 1, cell (1, 11)"}},
        trap_case{"stairs_a_demo_takes_back_and_forth",
                  stairs_a_demo_takes_back_and_forth,
                  {"level 1, cell (10, 5)", "level 2, cell (12, 5)"}},
        trap_case{"stairs_a_demo_takes_back_and_forth_food_below",
                  stairs_a_demo_takes_back_and_forth + edits{{1, 12, 6, FOOD}},
                  {}},
        trap_case{"ring_of_transporters_broken_by_a_wall", without_last(ring()), {}},
        // A demo may start on level 6 (the generator's highest draw), never on level 7.
        trap_case{
            "trap_on_a_level_a_demo_starts_on", sealed_room_trap(5), {"level 6, cell (16, 11)"}},
        trap_case{"trap_on_a_level_no_game_reaches", sealed_room_trap(6), {}},
        trap_case{"trap_on_a_level_reached_by_stairs",
                  sealed_room_trap(7) + edits{{6, 30, 5, DOWNSTAIRS}, {5, 30, 5, DOWNSTAIRS}},
                  {"level 8, cell (16, 11)"}}),
    [](const auto& param_info) { return std::string(param_info.param.what); });

// The game fuzz target's trap recipes build what they say: a trap the checks name, and with
// a leak in a wall none.
struct recipe_case {
    const char* what;
    fuzz::trap_recipe recipe;
    std::vector<std::string> named;
};

void PrintTo(const recipe_case& c, std::ostream* os) {
    *os << c.what;
}

class TrapRecipes : public ::testing::TestWithParam<recipe_case> {};

TEST_P(TrapRecipes, BuildTheTrapTheyNameOrWithALeakNone) {
    auto plain = boxes();
    fuzz::build_trap(plain, GetParam().recipe);
    std::vector<std::string> named;
    for (const auto& p : mazefile::check_plain(plain.data())) {
        const std::string line = mazefile::describe(p);
        named.push_back(line.substr(0, line.find(':')));
        EXPECT_THAT(line, ::testing::HasSubstr("no time passes")) << line;
    }
    EXPECT_EQ(named, GetParam().named);
}

constexpr std::uint8_t LEAK = 16, WAY_IN_TRANSPORTER = 1 << 2, WAY_IN_STAIRS = 2 << 2,
                       WAY_IN_FROM_THE_START = 3 << 2;

INSTANTIATE_TEST_SUITE_P(
    Fuzz, TrapRecipes,
    ::testing::Values(
        // Open side up: the pocket is (19, 12), below the centre.
        recipe_case{
            "beside_the_centre", {0, 0, 0, 0, WAY_IN_TRANSPORTER}, {"level 1, cell (19, 12)"}},
        recipe_case{"beside_the_centre_leaking", {0, 0, 0, 0, WAY_IN_TRANSPORTER | LEAK}, {}},
        recipe_case{"beside_the_centre_no_way_in", {0, 0, 0, 0, 0}, {}},
        recipe_case{"ends_of_row_11", {1, 2, 0, 10, 1 | WAY_IN_STAIRS}, {"level 3, cell (1, 11)"}},
        recipe_case{"ends_of_row_11_leaking", {1, 2, 0, 10, 1 | WAY_IN_STAIRS | LEAK}, {}},
        recipe_case{"ends_of_column_4", {1, 1, 3, 0, WAY_IN_STAIRS}, {"level 2, cell (4, 1)"}},
        // Open side right: (10, 5) of level 4 and (12, 5) of level 5.
        recipe_case{"stairs_pair",
                    {2, 3, 9, 4, 1 | WAY_IN_TRANSPORTER},
                    {"level 4, cell (10, 5)", "level 5, cell (12, 5)"}},
        // Food in the upper pocket's wall: once a demo has eaten it, the autopilot takes the
        // downstairs every time, and the lower pocket sends it back up.
        recipe_case{"stairs_pair_with_food_above_still_holds_a_demo",
                    {2, 3, 9, 4, 1 | WAY_IN_TRANSPORTER | LEAK | 128},
                    {"level 4, cell (10, 5)", "level 5, cell (12, 5)"}},
        recipe_case{"stairs_pair_leaking_below",
                    {2, 3, 9, 4, 1 | WAY_IN_TRANSPORTER | LEAK | 128 | (3 << 5)},
                    {}},
        // From the start (5, 5) moving right into (7, 5), out at (30, 17); open side down.
        recipe_case{"mirror_pair_from_the_start",
                    {3, 0, 0, 0, 2 | WAY_IN_FROM_THE_START},
                    {"level 1, cell (8, 3)"}},
        recipe_case{"mirror_pair_from_the_start_leaking",
                    {3, 0, 0, 0, 2 | WAY_IN_FROM_THE_START | LEAK | (2 << 5)},
                    {}}),
    [](const auto& param_info) { return std::string(param_info.param.what); });

// The shipped levels hold no trap: see the levels tests, which check them whole.

}  // namespace
}  // namespace zarpel
