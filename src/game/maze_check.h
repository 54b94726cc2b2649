// Validation of maze files and of text levels, shared by the game's loader and mazetool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zarpel::mazefile {

struct problem {
    int level = -1;  // 0 to 10; -1 for the file as a whole
    int col = -1;    // -1 when no cell is concerned
    int row = -1;
    std::string reason;
};

// Checks a whole maze file as read from disk (scrambled). An empty result means that every
// game rule stays inside the playfield and the maze table whatever the worm does, and that
// no place a worm can reach holds it in moves that take no time.
std::vector<problem> check_file(const std::uint8_t* data, std::size_t size);

// Descrambles the grids of a maze file as read from disk in place and checks them: the one
// way a file becomes plain. size is what the file held; the buffer holds at least
// FILE_SIZE bytes when size does, and is left alone when the file is short.
std::vector<problem> descramble_and_check(std::uint8_t* data, std::size_t size);

// Checks plain (descrambled) grids: FILE_SIZE bytes.
std::vector<problem> check_plain(const std::uint8_t* plain);

// One line for a person: "level 3, cell (12, 7): ..." (levels counted from 1).
std::string describe(const problem& p);

}  // namespace zarpel::mazefile
