#include "platform/palette.h"

namespace zarpel::palette {

namespace {

constexpr std::array<std::uint32_t, 16> make_ega16() {
    return {rgb6(0, 0, 0),    rgb6(0, 0, 42),   rgb6(0, 42, 0),   rgb6(0, 42, 42),
            rgb6(42, 0, 0),   rgb6(42, 0, 42),  rgb6(42, 21, 0),  rgb6(42, 42, 42),
            rgb6(21, 21, 21), rgb6(21, 21, 63), rgb6(21, 63, 21), rgb6(21, 63, 63),
            rgb6(63, 21, 21), rgb6(63, 21, 63), rgb6(63, 63, 21), rgb6(63, 63, 63)};
}

constexpr std::array<std::uint32_t, 256> make_vga256() {
    std::array<std::uint32_t, 256> p{};
    auto ega = make_ega16();
    for (int i = 0; i < 16; ++i) p[i] = ega[i];

    constexpr int greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) p[16 + i] = rgb6(greys[i], greys[i], greys[i]);

    // Nine blocks of 24 hues: three brightnesses, each at high, medium and low saturation.
    constexpr int levels[9][5] = {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                                  {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                  {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
    // The hue wheel from blue round to blue again, as level indexes of R, G and B.
    constexpr int wheel[24][3] = {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3},
                                  {4, 0, 2}, {4, 0, 1}, {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0},
                                  {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0}, {0, 4, 0}, {0, 4, 1},
                                  {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
    for (int k = 0; k < 9; ++k) {
        for (int h = 0; h < 24; ++h) {
            const int* l = levels[k];
            p[32 + k * 24 + h] = rgb6(l[wheel[h][0]], l[wheel[h][1]], l[wheel[h][2]]);
        }
    }
    // 248 to 255 stay black.
    return p;
}

}  // namespace

constexpr std::array<std::uint32_t, 16> ega16 = make_ega16();

// Palette 0: green, red, yellow; 1: cyan, magenta, white; 2 and 3 are the same hues at
// low intensity, with brown in place of dark yellow and light grey in place of white.
constexpr std::array<std::array<std::uint32_t, 4>, 4> cga4 = {{
    {ega16[0], ega16[10], ega16[12], ega16[14]},
    {ega16[0], ega16[11], ega16[13], ega16[15]},
    {ega16[0], ega16[2], ega16[4], ega16[6]},
    {ega16[0], ega16[3], ega16[5], ega16[7]},
}};

constexpr std::array<std::uint32_t, 2> mono2 = {ega16[0], ega16[15]};

constexpr std::array<std::uint32_t, 256> vga256 = make_vga256();

}  // namespace zarpel::palette
