// The three tile sets: 13 tiles of 8 x 8 colour numbers each. Byte t * 64 + r * 8 + c is
// tile t, row r (0 at the top), column c (0 at the left).
#pragma once

#include <array>
#include <cstdint>

namespace zarpel {

inline constexpr int TILE_SET_BYTES = 13 * 64;
using tile_set = std::array<std::uint8_t, TILE_SET_BYTES>;

extern const tile_set cga_tiles;     // colours 0 to 3
extern const tile_set ega_tiles;     // drawn twice as wide in the 640-pixel mode
extern const tile_set vga256_tiles;  // the 256-colour default palette

}  // namespace zarpel
