// The picture as Unicode half blocks: each character cell shows two pixels, the upper one
// in the foreground colour of "▀" and the lower one in the background, both in 24-bit
// colour. Small text (the status line, menus, tables) is shown in the terminal's own
// characters in its colour, each word near where the picture has it, in place of its
// strokes. Only the cells that changed since the last picture are sent.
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

// The picture as a host keeps it: the pixels without the strokes of small text, and the
// characters of that text that some pixel still shows.
struct kept_picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint32_t> palette;
    std::vector<text_glyph> glyphs;
    // Copies f, strokes of small text taken out (as colour 0, the background every screen
    // draws its text on).
    void assign(const frame& f);
    frame as_frame() const;
};

// One character cell as the terminal shows it: two pixels (ch 0), or a character in fg on
// the background top (== bottom).
struct term_cell {
    std::uint32_t top = 0;
    std::uint32_t bottom = 0;
    std::uint32_t fg = 0;
    char ch = 0;
    bool underline = false;
    bool operator==(const term_cell&) const = default;
};

// The cells of a layout for a kept picture: half blocks, then the words of its text. A
// phrase (the words of one string a character or two apart) goes to the row and column of
// its middle, or further right to the first place where it covers no other phrase and
// nothing drawn, one blank from its neighbours; underscores under a character underline it.
std::vector<term_cell> picture_cells(const kept_picture& p, const picture_layout& l);

class half_block_screen {
  public:
    // The terminal's size; what it shows is forgotten, the next draw is whole.
    void resize(int term_cols, int term_rows);
    // Appends the bytes that bring the terminal from what it shows to this picture.
    void draw(const frame& f, std::string& out);
    void draw(const kept_picture& p, std::string& out);
    // Appends the last picture again, whole (after a resize).
    void redraw(std::string& out);
    const picture_layout& layout() const { return layout_; }

  private:
    void draw_kept(std::string& out);

    int term_cols_ = 80;
    int term_rows_ = 24;
    bool whole_ = true;
    picture_layout layout_;
    std::vector<term_cell> shown_;
    kept_picture picture_;  // the last one
};

}  // namespace zarpel::host::term
