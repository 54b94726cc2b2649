// A headless machine with the graphics services back at program start, and helpers to
// register the drivers and fonts as the program does and to look at what was drawn.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "platform/graphics.h"
#include "support/headless_session.h"

namespace zarpel::testing {

// Accepts the adapters the 256-colour driver can drive, as the program's routine does.
inline int accept_vga_or_mcga() {
    int driver = 0;
    int mode = 0;
    detectgraph(&driver, &mode);
    return driver == VGA || driver == MCGA ? 0 : grError;
}

inline void register_like_the_program() {
    registerfarbgifont(&small_font_data);
    registerfarbgifont(&complex_font_data);
    registerfarbgidriver(&cga_driver_data);
    registerfarbgidriver(&egavga_driver_data);
    installuserdriver("VGA256", accept_vga_or_mcga);
    registerfarbgidriver(&vga256_driver_data);
}

// The smallest box around every pixel that is not colour 0.
struct ink_box {
    int left = INT_MAX;
    int top = INT_MAX;
    int right = INT_MIN;
    int bottom = INT_MIN;
    int count = 0;
    bool empty() const { return count == 0; }
};

inline ink_box find_ink(int x0 = 0, int y0 = 0, int x1 = INT_MAX, int y1 = INT_MAX) {
    ink_box b;
    x1 = std::min(x1, getmaxx());
    y1 = std::min(y1, getmaxy());
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            if (getpixel(x, y) == 0) continue;
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x);
            b.top = std::min(b.top, y);
            b.bottom = std::max(b.bottom, y);
            ++b.count;
        }
    }
    return b;
}

struct graphics_fixture : ::testing::Test {
    headless_session session;
    graphics_fixture() { reset_graphics(); }
    ~graphics_fixture() override { reset_graphics(); }

    // Registers everything and enters a mode; returns graphresult.
    int enter(int driver, int mode) {
        register_like_the_program();
        initgraph(&driver, &mode, "");
        return graphresult();
    }
};

}  // namespace zarpel::testing
