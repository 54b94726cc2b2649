// The program's two ways of drawing from rand(), shared by the rules and the screens.
#pragma once

#include <cstdint>

#include "platform/dos.h"

namespace zarpel {

// base + (r x n) / 32767 for the next r: base to base + n - 1 about evenly, and base + n
// only when r is 32767, once in 32768 draws.
inline int random_range(int n, int base = 0) {
    return (static_cast<std::int32_t>(rand()) * n) / RAND_MAX_VALUE + base;
}

// A direction code 1 to 4, each for 8192 values of r.
inline std::uint8_t random_direction() {
    return static_cast<std::uint8_t>((rand() * 4) / (RAND_MAX_VALUE + 1) + 1);
}

}  // namespace zarpel
