// Where the picture goes in the window, and how large the sharp pre-scaled copy is.
#pragma once

namespace zarpel::host {

enum class scaling {
    aspect,   // 4:3 like the monitors of the day, letterboxed, sharp pixels
    stretch,  // fills the whole window
    pixel,    // whole-number scale only, no smoothing at all
};

struct rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const rect&) const = default;
};

struct layout {
    rect out;            // in window pixels
    int prescale_x = 0;  // whole-number blow-up of the framebuffer before the final scale
    int prescale_y = 0;
    // The final scale is filtered across columns, across rows.
    bool smooth_x = false;
    bool smooth_y = false;
};

layout compute_layout(int window_w, int window_h, int fb_w, int fb_h, scaling mode);

// A window size that suits a screen of this usable size: a whole multiple of 320 x 240.
void comfortable_window(int usable_w, int usable_h, int& w, int& h);

// The window opened for a picture fb_w wide: the comfortable size, or the 4:3 window
// nearest it whose width is a whole multiple of fb_w, where the screen has room for one.
void default_window(int usable_w, int usable_h, int fb_w, int& w, int& h);

}  // namespace zarpel::host
