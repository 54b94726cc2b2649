// The picture in the terminal's own pixels, for terminals that say they can show them:
// sixel (DEC's bands six pixels high, up to 256 colours) and the kitty graphics protocol
// (RGB, zlib-compressed). The terminal is asked at start; without an answer the picture is
// half blocks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace zarpel::host::term {

enum class picture_kind { blocks, sixel, kitty };

// The questions sent at start: kitty's query, the sixel colour registers (XTSMGRAPHICS),
// the character cell's size in pixels, then the primary device attributes, which every
// terminal answers, last.
extern const char TERMINAL_QUESTIONS[];

struct terminal_answers {
    bool complete = false;  // the device attributes came: nothing more will
    bool kitty = false;
    bool sixel = false;       // attribute 4
    int color_registers = 0;  // 0: not told
    int cell_w = 0;           // 0: not told
    int cell_h = 0;
    std::string other;  // what was not part of an answer: keys typed meanwhile
};
// Reads the answers out of everything received so far.
terminal_answers read_answers(std::string_view received);

// The picture scaled to out_w x out_h pixels (nearest source pixel), the part of it from
// (x0, y0), w x h pixels.
std::vector<std::uint8_t> scale_indexed(const frame& f, int out_w, int out_h, int x0, int y0, int w,
                                        int h);

// A sixel image of w x h indexed pixels, shown from the cursor. With fewer colour
// registers than colours in the image, the most used keep theirs and the others take the
// nearest of those.
std::string encode_sixel(const std::uint8_t* pixels, int w, int h, const std::uint32_t* palette,
                         int colors, int registers);

// Image id of the picture; the kitty picture is replaced under it each time.
inline constexpr int KITTY_IMAGE = 31;
// The picture as RGB, zlib-compressed and base64 in chunks of 4096, shown over cols x rows
// cells from the cursor, replacing the earlier one; the cursor does not move.
std::string encode_kitty(const frame& f, int cols, int rows);

// Where the picture goes: whole cells, 4:3, centred, the last row left free (an image that
// reaches it would scroll the screen).
struct pixel_layout {
    int left = 0;  // cells
    int top = 0;
    int cols = 0;
    int rows = 0;
    int width = 0;  // pixels of the image
    int height = 0;
    bool fits = false;
};
pixel_layout fit_pixels(int term_cols, int term_rows, int cell_w, int cell_h);

class pixel_screen {
  public:
    pixel_screen(picture_kind kind, int registers) : kind_(kind), registers_(registers) {}
    void resize(int term_cols, int term_rows, int cell_w, int cell_h);
    // Appends what brings the terminal to this picture: for sixel the cells whose pixels
    // changed, for kitty the whole picture when anything changed.
    void draw(const frame& f, std::string& out);
    void redraw(std::string& out);
    const pixel_layout& layout() const { return layout_; }

  private:
    void draw_kept(std::string& out, bool whole);

    picture_kind kind_;
    int registers_;
    int term_cols_ = 80;
    int term_rows_ = 24;
    int cell_w_ = 10;
    int cell_h_ = 20;
    pixel_layout layout_;
    bool whole_ = true;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> pixels_;
    std::vector<std::uint8_t> shown_;  // what the terminal has, for sixel
    std::vector<std::uint32_t> palette_;
};

}  // namespace zarpel::host::term
