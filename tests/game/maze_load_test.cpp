// Loading the maze file: what the table holds afterwards, and the files that are refused.

#include <cstring>
#include <filesystem>

#include "game/maze_check.h"
#include "game/maze_format.h"
#include "rules_fixture.h"

namespace zarpel {
namespace {

using testing::rules_test;

// Fills every level with a recognisable maze and keeps its bytes as plain. A scrambled copy of
// those bytes serves as the file contents.
class MazeFile : public rules_test {
  protected:
    testing::maze_folder folder;
    std::vector<std::uint8_t> plain;      // the table the file should load as
    std::vector<std::uint8_t> scrambled;  // the file

    void SetUp() override {
        rules_test::SetUp();
        for (int level = 0; level < MAZE_LEVELS; ++level) {
            testing::open_level(level);
            testing::set_start(level, 2, 2, DIR_RIGHT,
                               ("Level " + std::to_string(level + 1)).c_str());
            testing::put(level, 10 + level, 5, CELL_FOOD);
            testing::put(level, 5, 10 + level, CELL_TNT);
            // Each row of column 39 gets its own byte, 0xA0 plus the row, so any change to that
            // column by a load would show up.
            for (int row = 0; row < MAZE_ROWS; ++row)
                maze_table[level].cell(39, row) = static_cast<std::uint8_t>(0xA0 + row);
        }
        plain = testing::table_bytes();
        scrambled = plain;
        mazefile::scramble_grids(scrambled.data());
        reset_game();
    }
    // The table seen as the raw bytes that the file holds.
    std::uint8_t* table() { return reinterpret_cast<std::uint8_t*>(maze_table); }
};

TEST_F(MazeFile, LoadsTheFileAndUndoesTheScramblingEveryTime) {
    folder.write_raw(scrambled);
    load_maze_table();
    EXPECT_EQ(testing::table_bytes(), plain);

    // A game eats food and blows up TNT; the next load brings them back.
    testing::put(0, 10, 5, CELL_WORM);
    testing::put(0, 5, 10, CELL_EMPTY);
    load_maze_table();
    EXPECT_EQ(testing::table_bytes(), plain);
}

TEST_F(MazeFile, ScramblingTouchesOnlyPlayfieldCellsAndUndoesItself) {
    std::size_t changed_playfield_cells = 0;
    for (std::size_t at = 0; at < plain.size(); ++at) {
        // A byte is a playfield cell when its offset within its record lies between CELLS_OFFSET
        // and grid_index(PLAY_COLS, 0). That second offset is the first cell past the playfield
        // columns.
        const std::size_t in_record = at % mazefile::RECORD_SIZE;
        const bool playfield =
            in_record >= std::size_t(mazefile::CELLS_OFFSET) &&
            in_record < mazefile::CELLS_OFFSET + mazefile::grid_index(PLAY_COLS, 0);
        if (!playfield)
            EXPECT_EQ(scrambled[at], plain[at]) << "offset " << at;
        else if (scrambled[at] != plain[at])
            ++changed_playfield_cells;
    }
    // The keystream holds zeros now and then, so not every cell changes, but most do.
    EXPECT_GT(changed_playfield_cells, plain.size() / 2);

    // Scrambling undoes itself: applying it to the file gives the plain table back.
    auto twice = scrambled;
    mazefile::scramble_grids(twice.data());
    EXPECT_EQ(twice, plain);
}

TEST_F(MazeFile, BytesBeyondTheTableAndInColumn39AreTakenAsTheyCome) {
    struct change_case {
        const char* what;
        std::size_t offset;  // in the file; SIZE_MAX: append instead
        std::uint8_t xor_with;
        std::size_t changed_in_table;  // SIZE_MAX: nothing changes
    };
    const std::size_t cell_5_5_level_3 = mazefile::cell_offset(3, 5, 5);
    const std::size_t col39_level_7 = mazefile::cell_offset(7, 39, 11);
    const change_case cases[] = {
        {"a longer file", SIZE_MAX, 0, SIZE_MAX},
        {"a byte of column 39", col39_level_7, 0x0F, col39_level_7},
        {"one scrambled cell: empty becomes food", cell_5_5_level_3, CELL_FOOD, cell_5_5_level_3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto file = scrambled;
        // SIZE_MAX appends 777 bytes of 0x55 past the table, and the load is expected to ignore
        // them.
        if (c.offset == SIZE_MAX)
            file.insert(file.end(), 777, 0x55);
        else
            file[c.offset] ^= c.xor_with;
        folder.write_raw(file);
        reset_game();

        load_maze_table();

        auto expected = plain;
        if (c.changed_in_table != SIZE_MAX) expected[c.changed_in_table] ^= c.xor_with;
        EXPECT_EQ(testing::table_bytes(), expected);
    }
}

TEST_F(MazeFile, AMissingFileEndsTheProgram) {
    // The plain bytes are put in place first, so the check at the end shows that a failed load
    // leaves them untouched.
    std::memcpy(table(), plain.data(), plain.size());
    try {
        load_maze_table();
        FAIL() << "no exit";
    } catch (const program_exit& e) {
        // The program's exit arrives as a program_exit exception, which lets the test read the
        // status.
        EXPECT_EQ(e.status, 1);
    }
    EXPECT_EQ(machine().console(), "Can't read WORMSCRN.DAT\n");
    EXPECT_EQ(testing::table_bytes(), plain);
}

TEST_F(MazeFile, ADamagedFileIsRefusedWithItsFirstProblem) {
    auto bad_code = plain;
    // The bad code is placed in the plain grid before scrambling, so the file decodes to the code
    // 9 at level 4.
    bad_code[mazefile::cell_offset(4, 12, 9)] = 9;
    mazefile::scramble_grids(bad_code.data());
    auto hole = plain;
    // Level 0 comes from open_level, so (38, 7) is a wall there. Emptying it opens a hole in the
    // border.
    hole[mazefile::cell_offset(0, 38, 7)] = CELL_EMPTY;
    mazefile::scramble_grids(hole.data());
    struct damage_case {
        const char* what;
        std::vector<std::uint8_t> file;  // empty with folder set: a folder of that name
        bool folder = false;
    };
    const damage_case cases[] = {
        {"short", std::vector<std::uint8_t>(scrambled.begin(),
                                            scrambled.begin() + 3 * mazefile::RECORD_SIZE)},
        {"empty", {}},
        {"a folder", {}, true},
        {"a meaningless cell code", bad_code},
        {"a hole in the border", hole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own temporary folder, made current, so nothing from the previous case
        // remains.
        testing::maze_folder here;
        if (c.folder)
            ASSERT_TRUE(std::filesystem::create_directory("WORMSCRN.DAT"));
        else
            here.write_raw(c.file);
        testing::headless_session fresh;  // its own console
        std::memcpy(table(), plain.data(), plain.size());
        std::memset(table() + mazefile::cell_offset(2, 0, 0), CELL_TNT,
                    5);  // the previous game's grids
        const auto before = testing::table_bytes();

        int status = -1;
        try {
            load_maze_table();
        } catch (const program_exit& e) {
            status = e.status;
        }

        EXPECT_EQ(status, 1);
        if (c.folder) {
            // Not a file at all: it cannot be read, like a missing one.
            EXPECT_EQ(fresh.machine.console(), "Can't read WORMSCRN.DAT\n");
        } else {
            // The expected message names the first problem that check_file finds in the same
            // bytes.
            const auto problems = mazefile::check_file(c.file.data(), c.file.size());
            ASSERT_FALSE(problems.empty());
            EXPECT_EQ(fresh.machine.console(),
                      "WORMSCRN.DAT is damaged: " + mazefile::describe(problems.front()) + "\n");
        }
        EXPECT_EQ(testing::table_bytes(), before) << "a refused file leaves the table alone";
    }
}

TEST_F(MazeFile, AGameWithoutTheFileEndsTheProgramBeforeDrawingAnything) {
    worm_state w{};
    // The maze is loaded before anything is drawn, so the exit comes while the fake log is still
    // empty.
    EXPECT_THROW(run_game(w), program_exit);
    EXPECT_EQ(machine().console(), "Can't read WORMSCRN.DAT\n");
    EXPECT_TRUE(fake::calls.empty());
}

}  // namespace
}  // namespace zarpel
