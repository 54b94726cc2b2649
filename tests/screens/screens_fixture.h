// A headless machine in one of the game's video modes with the screens set up as start-up
// leaves them, and helpers to look at what was drawn.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/rules.h"
#include "platform/graphics.h"
#include "screens/screens.h"
#include "sound/sound.h"
#include "support/headless_session.h"
#include "support/ink_box.h"

namespace zarpel::testing {

struct video_mode {
    const char* name;
    int driver;  // asked of initgraph
    int mode;
    int want_driver;  // what initgraph reports
    int cell_width;
    int max_x;
    int max_color;
};

inline constexpr video_mode CGA_MODE{"cga", CGA, CGAC1, 1, 8, 319, 3};
inline constexpr video_mode EGA_MODE{"ega", EGA, EGALO, 3, 16, 639, 15};
inline constexpr video_mode VGA256_MODE{"vga256", DETECT, 0, 134, 8, 319, 255};
inline constexpr video_mode GAME_MODES[] = {CGA_MODE, EGA_MODE, VGA256_MODE};

// The 256-colour driver's detection: it takes a VGA or an MCGA.
inline int detect_vga_or_mcga() {
    int driver = 0;
    int mode = 0;
    detectgraph(&driver, &mode);
    return driver == VGA || driver == MCGA ? 0 : grError;
}

// Registration as the program does it at start-up.
inline void register_graphics(bool with_vga256 = true) {
    registerfarbgifont(&small_font_data);
    registerfarbgifont(&complex_font_data);
    registerfarbgidriver(&cga_driver_data);
    registerfarbgidriver(&egavga_driver_data);
    if (with_vga256) {
        vga256_driver = static_cast<std::int16_t>(installuserdriver("VGA256", detect_vga_or_mcga));
        registerfarbgidriver(&vga256_driver_data);
    }
}

// Enters a mode, sets the screen globals as start-up does and sets the screens up.
inline void enter_mode(int driver, int mode, bool with_vga256 = true) {
    reset_screens();
    reset_graphics();
    register_graphics(with_vga256);
    initgraph(&driver, &mode, "");
    ASSERT_EQ(graphresult(), grOk);
    gfx_driver = static_cast<std::int16_t>(driver);
    gfx_mode = static_cast<std::int16_t>(mode);
    max_color = static_cast<std::int16_t>(getmaxcolor());
    max_x = static_cast<std::int16_t>(getmaxx());
    max_y = static_cast<std::int16_t>(getmaxy());
    setup_screens();
}

inline void enter_mode(const video_mode& m) {
    enter_mode(m.driver, m.mode);
}

struct screens_fixture : ::testing::Test {
    headless_session session;
    screens_fixture() {
        reset_game();
        reset_sound();
        reset_screens();
        reset_graphics();
    }
    ~screens_fixture() override {
        reset_screens();
        reset_graphics();
    }
};

// Pixels of a box, row after row, as colour numbers.
struct region {
    int left, top, right, bottom;
    std::vector<unsigned> pixels;
    bool operator==(const region&) const = default;
};

inline region grab(int left, int top, int right, int bottom) {
    region r{left, top, right, bottom, {}};
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) r.pixels.push_back(getpixel(x, y));
    return r;
}

inline region whole_screen() {
    return grab(0, 0, getmaxx(), getmaxy());
}

inline void put_back(const region& r) {
    std::size_t i = 0;
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x) putpixel(x, y, static_cast<int>(r.pixels[i++]));
}

// What draw() alone puts into a box of an otherwise blank screen; the screen is left as
// it was. The drawing state is what the caller set.
inline region drawn_alone(const std::function<void()>& draw, int left, int top, int right,
                          int bottom) {
    region saved = whole_screen();
    cleardevice();
    draw();
    region r = grab(left, top, right, bottom);
    put_back(saved);
    return r;
}

// A colour number as the current mode draws it when set with setcolor.
inline unsigned drawn(int color) {
    return static_cast<unsigned>(std::min(color, getmaxcolor()));
}

}  // namespace zarpel::testing
