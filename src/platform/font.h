// The fonts as data: stroked glyphs as pen moves in pixels at design size, and the 8 x 8
// bitmap font. The tables are generated (fonts_data.cpp); this header is their shape.
#pragma once

#include <cstdint>

namespace zarpel {

namespace fontdata {

inline constexpr int FIRST_CHAR = 32;
inline constexpr int LAST_CHAR = 126;

// One pen position: x from the glyph's left edge, y from the baseline (negative is up).
// draw 0 lifts the pen and moves it there; 1 draws a line from the last position.
struct stroke_op {
    std::int8_t x;
    std::int8_t y;
    std::uint8_t draw;
};

struct stroke_glyph {
    std::uint16_t first;  // index of its first op
    std::uint16_t count;
    std::uint8_t advance;
};

struct stroke_font {
    int ascent;                  // capitals reach this far above the baseline
    int descent;                 // descenders this far below
    const stroke_glyph* glyphs;  // characters FIRST_CHAR to LAST_CHAR
    const stroke_op* ops;
};

extern const stroke_font small_stroked;
extern const stroke_font complex_stroked;
extern const std::uint8_t bitmap_8x8[LAST_CHAR - FIRST_CHAR + 1][8];

}  // namespace fontdata

// A stroked font as the program registers it: the name it is known by and its number.
struct bgi_font {
    char name[5];  // "LITT", "LCOM"
    int number;    // SMALL_FONT, COMPLEX_FONT
    const fontdata::stroke_font* data;
};

}  // namespace zarpel
