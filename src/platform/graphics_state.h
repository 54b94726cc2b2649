// What the graphics services share between their files: the mode in use, the framebuffer
// and the drawing state. Private to src/platform/graphics*.cpp.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "platform/host.h"

namespace zarpel::gfx {

struct mode_info {
    int width;
    int height;
    int colors;  // 2, 4, 16 or 256
    const std::uint32_t* palette;
};

struct state {
    bool active = false;  // in graphics mode
    mode_info mode{0, 0, 0, nullptr};
    std::vector<std::uint8_t> pixels;
    bool dirty = false;  // changed since it was last shown
    // The rows changed since it was last shown, from y0 up to y1 (empty: y0 >= y1).
    int changed_y0 = INT_MAX;
    int changed_y1 = 0;

    int color = 0;
    int fill_pattern = 1;
    int fill_color = 0;

    int font = 0;
    int direction = 0;
    int char_size = 1;
    int horiz = 0;
    int vert = 2;

    int error = 0;  // for graphresult

    // Which character of small text each pixel last belonged to (0: none), for hosts that
    // show such text in characters of their own. Never read by the program.
    std::vector<std::uint16_t> text_owner;
    std::vector<host::text_glyph> glyphs;
    std::uint16_t drawing_glyph = 0;  // 1 + index of the character being drawn, or 0
};

extern state g;

// A colour as the mode draws it when it is set with setcolor or setfillstyle: numbers
// above the highest colour draw as the highest.
int drawn_color(int c);

// One pixel, if it lies on the screen; c is already a colour of the mode.
inline void plot(long long x, long long y, std::uint8_t c) {
    if (x < 0 || y < 0 || x >= g.mode.width || y >= g.mode.height) return;
    const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(g.mode.width) +
                          static_cast<std::size_t>(x);
    std::uint8_t& p = g.pixels[i];
    g.text_owner[i] = g.drawing_glyph;
    if (p != c) {
        p = c;
        g.dirty = true;
        g.changed_y0 = std::min(g.changed_y0, static_cast<int>(y));
        g.changed_y1 = std::max(g.changed_y1, static_cast<int>(y) + 1);
    }
}

// The characters of small text from one on: when the table is full, those no pixel shows
// any more are dropped and the rest renumbered. Returns the next free number, 0 if none.
std::uint16_t next_glyph();

// Clipped spans and lines.
void hline(long long x0, long long x1, long long y, std::uint8_t c);
void vline(long long x, long long y0, long long y1, std::uint8_t c);
void line(long long x0, long long y0, long long x1, long long y1, std::uint8_t c);

// The text state at graphics start: default font, size 1, left and top.
void default_text_state();
void reset_fonts();

}  // namespace zarpel::gfx
