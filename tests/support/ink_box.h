// Where something was drawn: the smallest box around the pixels of the screen that pass a
// test, for the tests of the graphics services and of the screens.
#pragma once

#include <algorithm>
#include <climits>
#include <functional>

#include "platform/graphics.h"

namespace zarpel::testing {

struct ink_box {
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN, count = 0;
    bool empty() const { return count == 0; }
};

inline ink_box find_pixels(const std::function<bool(unsigned)>& want, int x0 = 0, int y0 = 0,
                           int x1 = INT_MAX, int y1 = INT_MAX) {
    ink_box b;
    x1 = std::min(x1, getmaxx());
    y1 = std::min(y1, getmaxy());
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            if (!want(getpixel(x, y))) continue;
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x);
            b.top = std::min(b.top, y);
            b.bottom = std::max(b.bottom, y);
            ++b.count;
        }
    return b;
}

// Every pixel that is not colour 0.
inline ink_box find_ink(int x0 = 0, int y0 = 0, int x1 = INT_MAX, int y1 = INT_MAX) {
    return find_pixels([](unsigned c) { return c != 0; }, x0, y0, x1, y1);
}

inline ink_box find_color(unsigned color, int x0 = 0, int y0 = 0, int x1 = INT_MAX,
                          int y1 = INT_MAX) {
    return find_pixels([color](unsigned c) { return c == color; }, x0, y0, x1, y1);
}

}  // namespace zarpel::testing
