// A transporter or a stairway that sets the worm down in a cell walled in on all four
// sides traps it for good: it bounces off the walls for ever, and with the music off no
// time passes, so not even the countdown ends the game. The checks refuse such a maze.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/maze_check.h"
#include "game/maze_format.h"

namespace zarpel {
namespace {

using mazefile::cell_offset;

constexpr std::uint8_t EMPTY = 0, WALL = 1, TRANSPORTER = 2, DOWNSTAIRS = 5;

// Eleven walled boxes, each life starting at (5, 5) moving right.
std::vector<std::uint8_t> boxes() {
    std::vector<std::uint8_t> plain(mazefile::FILE_SIZE, 0);
    for (int level = 0; level < mazefile::LEVELS; ++level) {
        std::uint8_t* rec = plain.data() + std::size_t(level) * mazefile::RECORD_SIZE;
        rec[0] = 5;
        rec[1] = 5;
        rec[2] = 2;
        rec[3] = 'B';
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

struct trap_case {
    const char* what;
    std::vector<cell_edit> edits;
    bool refused;
};

void PrintTo(const trap_case& c, std::ostream* os) {
    *os << c.what;
}

class ClosedCells : public ::testing::TestWithParam<trap_case> {};

TEST_P(ClosedCells, AreRefusedWhereTheWormArrives) {
    auto plain = boxes();
    for (const auto& e : GetParam().edits) plain[cell_offset(e.level, e.col, e.row)] = e.code;
    const auto problems = mazefile::check_plain(plain.data());
    if (GetParam().refused) {
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_THAT(problems[0].reason, ::testing::HasSubstr("walled in on all four sides"));
    } else {
        for (const auto& p : problems) ADD_FAILURE() << mazefile::describe(p);
    }
}

// A transporter at (21, 11) entered moving right comes out of its mirror cell (17, 11)
// moving left, onto (16, 11).
const std::vector<cell_edit> transporter_exit_walled = {{0, 21, 11, TRANSPORTER},
                                                        {0, 17, 11, WALL},
                                                        {0, 15, 11, WALL},
                                                        {0, 16, 10, WALL},
                                                        {0, 16, 12, WALL}};
// Downstairs at (30, 5) of level 1, taken moving right, set the worm on (31, 5) of level 2.
const std::vector<cell_edit> stairs_arrival_walled = {
    {0, 30, 5, DOWNSTAIRS}, {1, 30, 5, WALL}, {1, 32, 5, WALL}, {1, 31, 4, WALL}, {1, 31, 6, WALL}};

std::vector<cell_edit> without_last(std::vector<cell_edit> edits) {
    edits.pop_back();
    return edits;
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, ClosedCells,
    ::testing::Values(trap_case{"transporter_exit_walled_in", transporter_exit_walled, true},
                      trap_case{"transporter_exit_with_one_way_out",
                                without_last(transporter_exit_walled), false},
                      trap_case{"stairs_arrival_walled_in", stairs_arrival_walled, true},
                      trap_case{"stairs_arrival_with_one_way_out",
                                without_last(stairs_arrival_walled), false}),
    [](const auto& param_info) { return std::string(param_info.param.what); });

}  // namespace
}  // namespace zarpel
