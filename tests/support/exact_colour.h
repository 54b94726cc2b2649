// How many of a picture's pixels the window shows at their own colour: a pixel counts when
// at least one window pixel whose centre falls inside it has exactly its colour. Shared by
// the scaler's tests and the measurement in bench/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/hosts/sdl/display_layout.h"

namespace zarpel::testing {

struct exact_count {
    long counted = 0;  // pixels looked at
    long exact = 0;    // of those, shown at their own colour somewhere
};

// rgb: the picture, fb_w x fb_h, as 0xRRGGBB. canvas: the window, window_w wide, with the
// picture placed at out. Only pixels whose colour differs from skip count, unless skip is
// above 0xFFFFFF.
inline exact_count count_exact_colour(const std::vector<std::uint32_t>& rgb, int fb_w, int fb_h,
                                      const std::uint32_t* canvas, int window_w,
                                      const host::rect& out, std::uint32_t skip = 0x1000000u) {
    std::vector<char> seen(rgb.size(), 0);
    for (int oy = 0; oy < out.h; ++oy) {
        const int y =
            static_cast<int>((std::int64_t{oy} * 2 + 1) * fb_h / (std::int64_t{out.h} * 2));
        for (int ox = 0; ox < out.w; ++ox) {
            const int x =
                static_cast<int>((std::int64_t{ox} * 2 + 1) * fb_w / (std::int64_t{out.w} * 2));
            const std::size_t i = std::size_t(y) * std::size_t(fb_w) + std::size_t(x);
            const std::uint32_t shown =
                canvas[std::size_t(out.y + oy) * std::size_t(window_w) + std::size_t(out.x + ox)];
            if (shown == rgb[i]) seen[i] = 1;
        }
    }
    exact_count c;
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        if (rgb[i] == skip) continue;
        ++c.counted;
        c.exact += seen[i];
    }
    return c;
}

}  // namespace zarpel::testing
