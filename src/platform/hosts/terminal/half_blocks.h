// The picture as Unicode half blocks: each character cell shows two pixels, the upper one
// in the foreground colour of "▀" and the lower one in the background, both in 24-bit
// colour. Only the cells that changed since the last picture are sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"

namespace zarpel::host::term {

// Where the picture goes in a terminal of a given size, in character cells.
struct picture_layout {
    int cols = 0;
    int rows = 0;
    int left = 0;  // first column and row, from 0
    int top = 0;
    bool fits = false;  // false: the terminal is too small, a notice is shown instead
};

// The smallest terminal that keeps each playfield cell (a fortieth of the width, 8 pixels
// high) at least two characters wide and one high.
inline constexpr int MIN_COLS = 80;
int min_rows(int height);

// The picture at 4:3, as large as the terminal allows but no larger than one character
// row per two pixel rows, and never below the readable minimum.
picture_layout fit_picture(int width, int height, int term_cols, int term_rows);

// The picture in out_w x out_h pixels as 0xRRGGBB, each the mean of the source pixels its
// box covers (at least one).
std::vector<std::uint32_t> downscale(const frame& f, int out_w, int out_h);

class half_block_screen {
  public:
    // The terminal's size; what it shows is forgotten, the next draw is whole.
    void resize(int term_cols, int term_rows);
    // Appends the bytes that bring the terminal from what it shows to this picture.
    void draw(const frame& f, std::string& out);
    // Appends the last picture again, whole (after a resize).
    void redraw(std::string& out);
    const picture_layout& layout() const { return layout_; }

  private:
    struct cell {
        std::uint32_t top;
        std::uint32_t bottom;
        bool operator==(const cell&) const = default;
    };
    void draw_kept(std::string& out);

    int term_cols_ = 80;
    int term_rows_ = 24;
    bool whole_ = true;
    picture_layout layout_;
    std::vector<cell> shown_;
    // The last picture.
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> pixels_;
    std::vector<std::uint32_t> palette_;
};

}  // namespace zarpel::host::term
