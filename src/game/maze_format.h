// The maze file's scrambling, shared by the game's loader and by mazetool. Stands alone:
// no platform, no globals.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "game/maze_layout.h"

namespace zarpel::mazefile {

// Chosen once for this program; every maze file in use is scrambled with them.
inline constexpr std::uint32_t SCRAMBLER_SEED = 0x7A3E1995u;
inline constexpr std::uint32_t SCRAMBLER_MULTIPLIER = 0x2C9277B5u;
inline constexpr std::array<std::uint8_t, 13> scrambler_bounds = {255, 191, 127, 250, 63,  223, 170,
                                                                  239, 95,  255, 111, 207, 143};

// The keystream: one byte per step, from the seed on.
class scrambler {
  public:
    std::uint8_t next();

  private:
    std::uint32_t state_ = SCRAMBLER_SEED;
    int index_ = 0;
};

// XORs the playfield cells of all eleven levels (FILE_SIZE bytes) with the keystream,
// row by row, column fastest. Scrambles plain grids and descrambles scrambled ones.
void scramble_grids(std::uint8_t* file_bytes);

}  // namespace zarpel::mazefile
