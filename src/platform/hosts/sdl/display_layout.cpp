#include "platform/hosts/sdl/display_layout.h"

#include <algorithm>
#include <cmath>

namespace zarpel::host {

layout compute_layout(int window_w, int window_h, int fb_w, int fb_h, scaling mode) {
    layout l{};
    window_w = std::max(window_w, 1);
    window_h = std::max(window_h, 1);
    fb_w = std::max(fb_w, 1);
    fb_h = std::max(fb_h, 1);
    switch (mode) {
        case scaling::stretch:
            l.out = rect{0, 0, window_w, window_h};
            break;
        case scaling::aspect: {
            int w = window_w;
            int h = static_cast<int>(std::lround(w * 3.0 / 4.0));
            if (h > window_h) {
                h = window_h;
                w = static_cast<int>(std::lround(h * 4.0 / 3.0));
            }
            l.out = rect{(window_w - w) / 2, (window_h - h) / 2, w, h};
            break;
        }
        case scaling::pixel: {
            // Each framebuffer row as tall as a whole number of columns comes nearest 4:3:
            // one for the 320-wide modes, two for the 640-wide one.
            const int unit_y =
                std::max(1, static_cast<int>(std::lround(fb_w * 3.0 / (4.0 * fb_h))));
            const int k = std::max(1, std::min(window_w / fb_w, window_h / (fb_h * unit_y)));
            const int w = fb_w * k;
            const int h = fb_h * unit_y * k;
            l.out = rect{(window_w - w) / 2, (window_h - h) / 2, w, h};
            break;
        }
    }
    l.prescale_x = std::max(1, l.out.w / fb_w);
    l.prescale_y = std::max(1, l.out.h / fb_h);
    l.smooth_x = l.out.w != fb_w * l.prescale_x;
    l.smooth_y = l.out.h != fb_h * l.prescale_y;
    // Filtered rows less than two window rows tall lose some one-pixel lines to blends. In a
    // picture that is a whole number of times its width, every pixel keeps its own colour:
    // those rows are taken whole, one or two window rows each.
    if (!l.smooth_x && l.out.w >= fb_w && l.smooth_y && l.out.h >= fb_h && l.out.h < 2 * fb_h)
        l.smooth_y = false;
    return l;
}

void comfortable_window(int usable_w, int usable_h, int& w, int& h) {
    // About four fifths of the screen, in whole steps so the pixels come out even.
    const int k = std::max(1, std::min(usable_w * 4 / 5 / 320, usable_h * 4 / 5 / 240));
    w = 320 * k;
    h = 240 * k;
}

void default_window(int usable_w, int usable_h, int fb_w, int& w, int& h) {
    comfortable_window(usable_w, usable_h, w, h);
    if (fb_w <= 0 || w % fb_w == 0) return;
    // The smallest whole multiple at least as large, else the largest below it.
    int below = 0;
    for (int k = 1;; ++k) {
        const int cw = fb_w * k;
        const int ch = cw * 3 / 4;
        if (cw > usable_w || ch > usable_h) break;
        if (cw >= w) {
            w = cw;
            h = ch;
            return;
        }
        below = cw;
    }
    if (below > 0) {
        w = below;
        h = below * 3 / 4;
    }
}

}  // namespace zarpel::host
