// A small maze file for whole games: every level a walled box with the start on the left,
// facing right. Levels 0 to 9 have their downstairs straight ahead of where the worm
// arrives, so a worm left alone walks down to the last level within a few seconds; level 0
// also holds one of each item and a pair of transporters, for pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/maze_check.h"
#include "game/maze_format.h"
#include "game/world.h"
#include "support/temp_folder.h"

namespace zarpel::testing {

inline constexpr int FIXTURE_START_COL = 5;
inline constexpr int FIXTURE_START_ROW = 11;

// The eleven levels as plain (descrambled) bytes.
inline std::vector<std::uint8_t> fixture_levels() {
    namespace mf = mazefile;
    std::vector<std::uint8_t> file(mf::FILE_SIZE, 0);
    static const char* const names[mf::LEVELS] = {"The Garden", "Roots", "Clay",      "Gravel",
                                                  "Chalk",      "Flint", "Slate",     "Basalt",
                                                  "Granite",    "Magma", "The Bottom"};
    for (int level = 0; level < mf::LEVELS; ++level) {
        std::uint8_t* rec = file.data() + std::size_t(level) * mf::RECORD_SIZE;
        rec[0] = FIXTURE_START_COL;
        rec[1] = FIXTURE_START_ROW;
        rec[2] = DIR_RIGHT;
        std::memcpy(rec + 3, names[level], std::strlen(names[level]));
        auto cell = [&](int col, int row) -> std::uint8_t& {
            return file[mf::cell_offset(level, col, row)];
        };
        for (int col = 0; col < mf::PLAY_COLS; ++col)
            cell(col, 0) = cell(col, mf::ROWS - 1) = CELL_WALL;
        for (int row = 0; row < mf::ROWS; ++row)
            cell(0, row) = cell(mf::PLAY_COLS - 1, row) = CELL_WALL;
        // The worm arrives one cell right of the stairs it took; the next stairs are one
        // further on.
        if (level < mf::LEVELS - 1) cell(7 + 2 * level, FIXTURE_START_ROW) = CELL_DOWNSTAIRS;
        if (level == 0) {
            for (int col = 14; col <= 24; ++col) cell(col, 6) = CELL_WALL;
            for (int row = 14; row <= 19; ++row) cell(31, row) = CELL_WALL;
            cell(10, 4) = cell(28, 18) = CELL_TRANSPORTER;
            cell(16, 4) = cell(18, 4) = cell(20, 4) = CELL_FOOD;
            cell(22, 16) = CELL_MEGA_FOOD;
            cell(12, 17) = CELL_TNT;
            cell(34, 8) = CELL_EXTRA_TIME;
        }
    }
    return file;
}

// Writes the scrambled maze file into the current directory.
inline void write_fixture_maze_file() {
    std::vector<std::uint8_t> file = fixture_levels();
    ASSERT_TRUE(mazefile::check_plain(file.data()).empty())
        << mazefile::describe(mazefile::check_plain(file.data()).front());
    mazefile::scramble_grids(file.data());
    std::FILE* f = std::fopen("WORMSCRN.DAT", "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
    ASSERT_EQ(std::fclose(f), 0);
}

// A fresh directory to run in for the life of the object.
class temp_workdir {
  public:
    temp_workdir() {
        std::error_code error;
        old_ = std::filesystem::current_path(error).string();
        dir_ = make_temp_folder("zarpel-screens-").string();
        std::filesystem::current_path(dir_, error);
        if (error) ADD_FAILURE() << "cannot enter a temporary directory";
    }
    ~temp_workdir() {
        std::error_code error;
        std::filesystem::current_path(old_, error);
        if (error) ADD_FAILURE() << "cannot go back to " << old_;
        std::filesystem::remove_all(dir_, error);
    }
    temp_workdir(const temp_workdir&) = delete;
    temp_workdir& operator=(const temp_workdir&) = delete;

  private:
    std::string old_;
    std::string dir_;
};

}  // namespace zarpel::testing
