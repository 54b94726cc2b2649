// The desktop's software scaling: what a partial update draws must be what a whole redraw
// draws, every window pixel that changes must lie in a rectangle sent to the screen, and the
// pixels stay sharp.
#include "platform/hosts/sdl/picture_scaler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/exact_colour.h"

namespace zarpel::host {
namespace {

struct picture {
    int w, h;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint32_t> palette;
};

picture random_picture(int w, int h, std::mt19937& rng) {
    picture p{w, h, std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h)), {}};
    for (int i = 0; i < 16; ++i) p.palette.push_back(rng() & 0xFFFFFFu);
    for (auto& px : p.pixels) px = static_cast<std::uint8_t>(rng() % 16);
    return p;
}

void fill(picture& p, int x0, int y0, int w, int h, std::uint8_t colour) {
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            p.pixels[std::size_t(y) * std::size_t(p.w) + std::size_t(x)] = colour;
}

const std::vector<rect>& update(picture_scaler& s, const picture& p) {
    return s.update(p.pixels.data(), p.w, p.h, p.palette.data(),
                    static_cast<int>(p.palette.size()));
}

std::vector<std::uint32_t> canvas_of(const picture_scaler& s) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < s.window_h(); ++y) {
        const std::uint32_t* row = s.canvas() + std::size_t(y) * std::size_t(s.pitch());
        out.insert(out.end(), row, row + s.window_w());
    }
    return out;
}

struct window_case {
    const char* name;
    int fb_w, fb_h, win_w, win_h;
    scaling mode;
};

void PrintTo(const window_case& c, std::ostream* os) {
    *os << c.name;
}

// A scaler for the case's window, showing p.
picture_scaler showing(const window_case& c, const picture& p) {
    picture_scaler s;
    s.set_window(c.win_w, c.win_h, c.mode);
    update(s, p);
    return s;
}

class PartialUpdate : public ::testing::TestWithParam<window_case> {};
class WholeMultipleWidth : public ::testing::TestWithParam<window_case> {};

TEST_P(PartialUpdate, DrawsWhatAWholeRedrawDrawsAndSendsEveryChangedPixel) {
    const window_case& c = GetParam();
    std::mt19937 rng(7);
    picture p = random_picture(c.fb_w, c.fb_h, rng);
    picture_scaler partial = showing(c, p);

    // Changes as the game makes them: single pixels at the edges and corners, a cell, a head
    // and a tail far apart, two cells in the same rows, a whole row.
    struct change {
        int x, y, w, h;
    };
    const int cw = c.fb_w / 40;
    const std::vector<std::vector<change>> steps = {
        {{0, 0, 1, 1}},
        {{c.fb_w - 1, c.fb_h - 1, 1, 1}},
        {{c.fb_w - 1, 0, 1, 1}, {0, c.fb_h - 1, 1, 1}},
        {{4 + 5 * cw, 14 + 3 * 8, cw, 8}},
        {{4 + 2 * cw, 14, cw, 8}, {4 + 30 * cw, 14 + 20 * 8, cw, 8}},
        {{4 + 1 * cw, 14 + 8 * 8, cw, 8}, {4 + 37 * cw, 14 + 8 * 8, cw, 8}},
        {{0, 100, c.fb_w, 1}},
        {{3, 7, 2, 1}, {3, 9, 2, 1}},       // one unchanged row between two changes
        {{10, 50, 1, 1}, {200, 51, 1, 1}},  // rows next to each other, far apart across
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        for (const change& ch : steps[i])
            fill(p, ch.x, ch.y, ch.w, ch.h, static_cast<std::uint8_t>(rng() % 16));
        const auto before = canvas_of(partial);
        const std::vector<rect> sent = update(partial, p);
        const auto after = canvas_of(partial);

        const picture_scaler whole = showing(c, p);
        ASSERT_EQ(after, canvas_of(whole)) << "step " << i;

        int unsent = 0;
        for (int y = 0; y < c.win_h; ++y)
            for (int x = 0; x < c.win_w; ++x) {
                const std::size_t k = std::size_t(y) * std::size_t(c.win_w) + std::size_t(x);
                if (before[k] == after[k]) continue;
                bool inside = false;
                for (const rect& r : sent)
                    inside |= x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
                unsent += inside ? 0 : 1;
            }
        EXPECT_EQ(unsent, 0) << "step " << i;
        for (const rect& r : sent) {
            EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.x + r.w <= c.win_w &&
                        r.y + r.h <= c.win_h)
                << "step " << i << ": a rectangle outside the window";
        }
    }
}

TEST_P(PartialUpdate, ChangesFarApartInTheSameRowsAreSentApart) {
    // The worm's head and tail on one row: two cells' worth of window, not the row between.
    const window_case& c = GetParam();
    std::mt19937 rng(5);
    picture p = random_picture(c.fb_w, c.fb_h, rng);
    picture_scaler s = showing(c, p);
    const int cw = c.fb_w / 40;
    fill(p, 4 + 1 * cw, 14 + 8 * 8, cw, 8, 16);
    fill(p, 4 + 37 * cw, 14 + 8 * 8, cw, 8, 17);
    long sent_area = 0;
    for (const rect& r : update(s, p)) sent_area += long(r.w) * r.h;
    // The window area the span from the one cell to the other covers.
    const long span_area = long(37 * cw) * c.win_w / c.fb_w * (8L * c.win_h / c.fb_h);
    // That all of the change is sent, the test above holds.
    EXPECT_LT(sent_area * 4, span_area) << sent_area << " window pixels sent";
}

TEST_P(PartialUpdate, AWindowSurfaceGetsWhatTheCanvasGetsAndKeepsItsPadding) {
    const window_case& c = GetParam();
    std::mt19937 rng(11);
    picture p = random_picture(c.fb_w, c.fb_h, rng);
    constexpr std::uint32_t PAD = 0xDEADBEEF;
    const int pitch = c.win_w + 7;
    // Left over from an earlier picture: the scaler must clear what it owns.
    std::vector<std::uint32_t> surface(std::size_t(pitch) * std::size_t(c.win_h), PAD);
    picture_scaler own, outer;
    own.set_window(c.win_w, c.win_h, c.mode);
    outer.set_window(c.win_w, c.win_h, c.mode);
    update(own, p);
    update(outer, p);  // first into its own canvas, then moved to the surface
    outer.set_target(surface.data(), pitch);
    for (int step = 0; step < 4; ++step) {
        fill(p, 4 + step * 9, 14 + step * 5, 8, 8, static_cast<std::uint8_t>(rng() % 16));
        update(own, p);
        const std::vector<rect> sent = update(outer, p);
        ASSERT_EQ(outer.canvas(), surface.data());
        ASSERT_EQ(canvas_of(outer), canvas_of(own)) << "step " << step;
        if (step == 0) {
            ASSERT_EQ(sent.size(), 1u) << "a new target is sent whole";
            EXPECT_EQ(sent[0].w * sent[0].h, c.win_w * c.win_h);
        }
    }
    for (int y = 0; y < c.win_h; ++y)
        for (int x = c.win_w; x < pitch; ++x)
            ASSERT_EQ(surface[std::size_t(y) * std::size_t(pitch) + std::size_t(x)], PAD)
                << "padding written at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(
    Windows, PartialUpdate,
    ::testing::Values(
        window_case{"vga_in_960x720", 320, 200, 960, 720, scaling::aspect},
        window_case{"vga_letterboxed_in_1280x1024", 320, 200, 1280, 1024, scaling::aspect},
        window_case{"ega_in_960x720", 640, 200, 960, 720, scaling::aspect},
        window_case{"vga_rows_taken_whole_in_320x240", 320, 200, 320, 240, scaling::aspect},
        window_case{"ega_in_odd_1001x677", 640, 200, 1001, 677, scaling::aspect},
        window_case{"ega_narrower_than_its_picture", 640, 200, 400, 300, scaling::aspect},
        window_case{"cga_stretched", 320, 200, 1000, 601, scaling::stretch},
        window_case{"vga_whole_pixels", 320, 200, 1300, 1000, scaling::pixel},
        window_case{"ega_whole_pixels_too_small", 640, 200, 320, 240, scaling::pixel}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(PictureScaling, EachPixelsMiddleKeepsItsOwnColour) {
    std::mt19937 rng(3);
    const picture p = random_picture(320, 200, rng);
    picture_scaler s;
    s.set_window(960, 720, scaling::aspect);  // 3 across, 3.6 down
    update(s, p);
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const int ox = x * 3 + 1;
            const int oy = static_cast<int>((y + 0.5) * 720 / 200);
            const std::uint32_t want = p.palette[p.pixels[std::size_t(y) * 320 + std::size_t(x)]];
            wrong += s.canvas()[std::size_t(oy) * 960 + std::size_t(ox)] != want;
        }
    EXPECT_EQ(wrong, 0);
}

// One-pixel lines at full colour: in a picture a whole number of times its width, every
// pixel of a picture whose every pixel differs from its neighbours shows at its own colour.
TEST_P(WholeMultipleWidth, ShowsEveryPixelAtItsOwnColour) {
    const window_case& c = GetParam();
    std::mt19937 rng(13);
    picture p = random_picture(c.fb_w, c.fb_h, rng);
    // Neighbours of one colour would hide a blend: each pixel differs from those beside
    // and above it.
    for (int y = 0; y < c.fb_h; ++y)
        for (int x = 0; x < c.fb_w; ++x) {
            auto& px = p.pixels[std::size_t(y) * std::size_t(c.fb_w) + std::size_t(x)];
            const int left = x > 0 ? p.pixels[std::size_t(y) * std::size_t(c.fb_w) + x - 1] : -1;
            const int up = y > 0 ? p.pixels[std::size_t(y - 1) * std::size_t(c.fb_w) + x] : -1;
            while (px == left || px == up) px = static_cast<std::uint8_t>((px + 1) % 16);
        }
    std::vector<std::uint32_t> rgb;
    for (std::uint8_t i : p.pixels) rgb.push_back(p.palette[i]);
    picture_scaler s;
    s.set_window(c.win_w, c.win_h, c.mode);
    update(s, p);
    const layout l = compute_layout(c.win_w, c.win_h, c.fb_w, c.fb_h, c.mode);
    ASSERT_EQ(l.out.w % c.fb_w, 0) << "not a whole-multiple width";
    const testing::exact_count n =
        testing::count_exact_colour(rgb, c.fb_w, c.fb_h, s.canvas(), c.win_w, l.out);
    EXPECT_EQ(n.counted, long(c.fb_w) * c.fb_h);
    EXPECT_EQ(n.exact, n.counted);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WholeMultipleWidth,
    ::testing::Values(window_case{"vga_320", 320, 200, 320, 240, scaling::aspect},
                      window_case{"vga_640", 320, 200, 640, 480, scaling::aspect},
                      window_case{"vga_960_pillarboxed", 320, 200, 1280, 720, scaling::aspect},
                      window_case{"vga_1280", 320, 200, 1280, 960, scaling::aspect},
                      window_case{"ega_640", 640, 200, 640, 480, scaling::aspect},
                      window_case{"ega_1280", 640, 200, 1280, 960, scaling::aspect},
                      window_case{"ega_1920_letterboxed", 640, 200, 1920, 1500, scaling::aspect},
                      window_case{"vga_stretched_640x300", 320, 200, 640, 300, scaling::stretch},
                      window_case{"ega_stretched_1280x1000", 640, 200, 1280, 1000,
                                  scaling::stretch}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(PictureScaling, WholePixelScalingCopiesBlocksExactly) {
    std::mt19937 rng(5);
    const picture p = random_picture(320, 200, rng);
    picture_scaler s;
    s.set_window(1300, 1000, scaling::pixel);  // 4 x 4 blocks, centred
    update(s, p);
    const int x0 = (1300 - 1280) / 2, y0 = (1000 - 800) / 2;
    int wrong = 0;
    for (int oy = 0; oy < 1000; ++oy)
        for (int ox = 0; ox < 1300; ++ox) {
            const bool inside = ox >= x0 && ox < x0 + 1280 && oy >= y0 && oy < y0 + 800;
            const std::uint32_t want = inside
                                           ? p.palette[p.pixels[std::size_t((oy - y0) / 4) * 320 +
                                                                std::size_t((ox - x0) / 4)]]
                                           : 0u;
            wrong += s.canvas()[std::size_t(oy) * 1300 + std::size_t(ox)] != want;
        }
    EXPECT_EQ(wrong, 0);
}

TEST(PictureScaling, SendsNothingForTheSamePictureAndEverythingForANewPalette) {
    std::mt19937 rng(11);
    picture p = random_picture(320, 200, rng);
    picture_scaler s;
    s.set_window(800, 600, scaling::aspect);
    update(s, p);
    EXPECT_TRUE(update(s, p).empty());
    p.palette[3] ^= 0x010101u;
    const auto sent = update(s, p);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (rect{0, 0, 800, 600}));
    // A new window size draws the whole window too.
    s.set_window(640, 480, scaling::aspect);
    const auto resized = update(s, p);
    ASSERT_EQ(resized.size(), 1u);
    EXPECT_EQ(resized[0], (rect{0, 0, 640, 480}));
}

}  // namespace
}  // namespace zarpel::host
