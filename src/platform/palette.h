// The default palettes of the video modes, as 0xRRGGBB.
#pragma once

#include <array>
#include <cstdint>

namespace zarpel::palette {

// A level of the VGA's 6-bit colour registers (0 to 63) as an 8-bit channel.
constexpr std::uint32_t level8(int v) {
    return static_cast<std::uint32_t>((v * 255 + 31) / 63);
}
constexpr std::uint32_t rgb6(int r, int g, int b) {
    return (level8(r) << 16) | (level8(g) << 8) | level8(b);
}

// The sixteen colours of the EGA and of the first sixteen entries of the 256-colour mode.
extern const std::array<std::uint32_t, 16> ega16;
// The four CGA palettes in the high-intensity form the graphics modes show (0 is black).
extern const std::array<std::array<std::uint32_t, 4>, 4> cga4;
// Two colours: black and white.
extern const std::array<std::uint32_t, 2> mono2;
// The VGA's default 256 colours.
extern const std::array<std::uint32_t, 256> vga256;

}  // namespace zarpel::palette
