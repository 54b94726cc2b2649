// A headless machine with the graphics services back at program start, and helpers to
// register the drivers and fonts as the program does and to look at what was drawn.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "platform/graphics.h"
#include "support/headless_session.h"
#include "support/ink_box.h"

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
