// The picture blown up to window pixels in software: a whole-number pre-scale that keeps
// the pixels sharp, then a smooth final scale, as a graphics card would filter it. Only the
// parts of the window that a new picture changes are drawn again, so a game tick that moves
// the worm by one cell costs a few thousand window pixels, not the whole window.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "platform/hosts/sdl/display_layout.h"

namespace zarpel::host {

class picture_scaler {
  public:
    // The window's size in pixels and how the picture is placed in it. The whole window is
    // drawn at the next update.
    void set_window(int window_w, int window_h, scaling mode);

    // Takes a picture (indices row after row, palette as 0xRRGGBB) and draws what it
    // changes into the canvas; only rows from_row up to to_row are looked at, where the
    // caller knows the rest to be as before. Returns the window rectangles drawn; the whole
    // window when the picture's size or palette changed or the window did.
    const std::vector<rect>& update(const std::uint8_t* pixels, int width, int height,
                                    const std::uint32_t* palette, int colors, int from_row = 0,
                                    int to_row = INT_MAX);

    // Draws the whole window again from the last picture.
    const std::vector<rect>& redraw_all();

    // Draws straight into these pixels (0x00RRGGBB, rows pitch pixels apart, at least the
    // window's size) instead of a canvas of its own: the window's surface, when it has the
    // canvas's format, which saves the copy and the memory. Null: the own canvas again. A
    // new target is drawn whole at the next update.
    void set_target(std::uint32_t* pixels, int pitch);

    // The window's pixels as 0x00RRGGBB, row after row, pitch() apart.
    const std::uint32_t* canvas() const { return target_ != nullptr ? target_ : canvas_.data(); }
    int pitch() const { return target_ != nullptr ? target_pitch_ : window_w_; }
    int window_w() const { return window_w_; }
    int window_h() const { return window_h_; }
    bool has_picture() const { return fb_w_ > 0; }
    // The last picture as given: its palette indices, row after row, and its palette.
    int picture_w() const { return fb_w_; }
    int picture_h() const { return fb_h_; }
    const std::vector<std::uint8_t>& picture() const { return indices_; }
    const std::vector<std::uint32_t>& picture_palette() const { return palette_; }

  private:
    // One output column (or row) blends framebuffer column a and b, b weighing w of 256.
    struct tap {
        int a = 0;
        int b = 0;
        std::uint32_t w = 0;
    };
    void place();
    void draw(int ox0, int ox1, int oy0, int oy1);  // picture coordinates, ends excluded
    static void make_taps(std::vector<tap>& taps, std::vector<int>& first, std::vector<int>& last,
                          int out_n, int fb_n, int prescale, bool smooth);

    int window_w_ = 0, window_h_ = 0;
    scaling mode_ = scaling::aspect;
    int fb_w_ = 0, fb_h_ = 0;
    std::vector<std::uint8_t> indices_;
    std::vector<std::uint32_t> palette_;
    std::vector<std::uint32_t> rgb_;  // the picture through its palette
    std::vector<std::uint32_t> canvas_;
    std::uint32_t* target_ = nullptr;
    int target_pitch_ = 0;
    std::uint32_t* row(int y) {
        return (target_ != nullptr ? target_ : canvas_.data()) +
               std::size_t(y) * std::size_t(pitch());
    }
    layout layout_{};
    std::vector<tap> cols_, rows_;
    // For each framebuffer column (row): the first and last output column (row) it reaches.
    std::vector<int> col_first_, col_last_, row_first_, row_last_;
    bool placed_ = false;
    // Changed framebuffer pixels, inclusive ends; and, kept between updates for their room,
    // the changed tiles of one strip and the rectangles found.
    struct band {
        int x0, x1, y0, y1;
    };
    std::vector<std::uint8_t> changed_;
    std::vector<std::uint32_t> wide_[2];  // framebuffer rows scaled across, for draw()
    std::vector<band> found_;
    std::vector<rect> dirty_;
};

}  // namespace zarpel::host
