/*
 * Each scramble_grids call starts a fresh scrambler at the seed, so the same XOR keystream comes
 * out each time and running the call twice restores the grids.
 */
#include "game/maze_format.h"

namespace zarpel::mazefile {

std::uint8_t scrambler::next() {
    index_ = index_ + 1 > 12 ? 0 : index_ + 1;
    state_ *= SCRAMBLER_MULTIPLIER;
    std::uint32_t v = state_ & 0x7FFFu;
    while (v > scrambler_bounds[static_cast<std::size_t>(index_)]) v >>= 2;
    return static_cast<std::uint8_t>(v);
}

void scramble_grids(std::uint8_t* file_bytes) {
    scrambler s;
    for (int level = 0; level < LEVELS; ++level)
        for (int row = 0; row < ROWS; ++row)
            for (int col = 0; col < PLAY_COLS; ++col)
                file_bytes[cell_offset(level, col, row)] ^= s.next();
}

}  // namespace zarpel::mazefile
