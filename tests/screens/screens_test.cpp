/*
 * Checks the start-up screens in each of the game's video modes: the banner heading, the title
 * screen, the high-score table and the item legend. Each test enters a mode with enter_mode, draws
 * one screen on the real frame, and compares the pixels, read back with grab, find_ink and
 * find_color, against a reference drawn with the same graphics calls on a blank screen by
 * drawn_alone. The high-score test swaps the idle hook for sample_row, so each wait in
 * show_high_scores records one table row's colours in g_row_samples, and then puts
 * present_framebuffer back. Durations are read through now_ms and must equal the screens' waits
 * exactly.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "screens/screens_fixture.h"

namespace zarpel {
namespace {

using testing::drawn;
using testing::drawn_alone;
using testing::enter_mode;
using testing::find_color;
using testing::find_ink;
using testing::GAME_MODES;
using testing::grab;
using testing::region;
using testing::screens_fixture;
using testing::video_mode;

using Banner = screens_fixture;
using Title = screens_fixture;
using HighScores = screens_fixture;
using Legend = screens_fixture;

// Host time in whole milliseconds; the integer division drops the sub-millisecond part of the
// microsecond clock.
std::uint64_t now_ms() {
    return host::current().now_us() / 1000;
}

// The expected image is built by stamping the heading's shape once per layer at that layer's
// offset, bottom layer first, so where layers overlap the later one wins and the top layer at (0,
// 0) covers everything under it.
TEST_F(Banner, ShadowOrGreyStackUnderTheTopLayer) {
    // One copy of the heading: its offset from the top layer's position and the colour number it
    // is drawn in.
    struct layer {
        int dx, dy, color;
    };
    struct row {
        video_mode mode;
        std::vector<layer> layers;  // bottom first
    };
    // CGA and EGA have a single shadow, 2 pixels right and down, in colour 1 or 7 under a top
    // layer of 3 or 15; VGA256 stacks eleven greys straight downwards instead.
    const row rows[] = {
        {testing::CGA_MODE, {{2, 2, 1}, {0, 0, 3}}},
        {testing::EGA_MODE, {{2, 2, 7}, {0, 0, 15}}},
        // Greys 28 down to 18 at y 63 up to 53, then the top layer at 52.
        {testing::VGA256_MODE,
         {{0, 11, 28},
          {0, 10, 27},
          {0, 9, 26},
          {0, 8, 25},
          {0, 7, 24},
          {0, 6, 23},
          {0, 5, 22},
          {0, 4, 21},
          {0, 3, 20},
          {0, 2, 19},
          {0, 1, 18},
          {0, 0, 15}}},
    };
    const char* text = "- High Scores -";
    for (const row& r : rows) {
        SCOPED_TRACE(r.mode.name);
        enter_mode(r.mode);
        // An ASSERT inside enter_mode only returns from that helper, so this check is what stops
        // the test when initgraph failed.
        ASSERT_FALSE(HasFatalFailure());
        // w and h are the screen size, so pixel (x, y) of a whole-screen region sits at index y *
        // w + x, since grab stores rows one after another.
        const int w = getmaxx() + 1, h = getmaxy() + 1;
        // The heading's shape where the top layer stands: centred on (center_x, 52).
        const region shape = drawn_alone(
            [&] {
                settextjustify(CENTER_TEXT, CENTER_TEXT);
                settextstyle(COMPLEX_FONT, HORIZ_DIR, 4);
                // Colour 1 only marks the shape: any nonzero pixel of this drawing counts as part
                // of the heading.
                setcolor(1);
                outtextxy(center_x, 52, text);
            },
            0, 0, w - 1, h - 1);
        // Starts all zero, matching the cleared screen the banner is drawn on.
        std::vector<unsigned> want(shape.pixels.size(), 0);
        // A shape pixel whose offset copy would land past the right or bottom edge is dropped, not
        // wrapped; with dx 2, a shape pixel at x = w - 1 gets no shadow.
        for (const layer& l : r.layers)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (shape.pixels[std::size_t(y * w + x)] != 0 && x + l.dx < w && y + l.dy < h)
                        want[std::size_t((y + l.dy) * w + x + l.dx)] = unsigned(l.color);

        cleardevice();
        draw_banner_text(text);
        EXPECT_EQ(grab(0, 0, w - 1, h - 1).pixels, want);

        // The box of all top-colour pixels; its midpoint must lie within 2 pixels of center_x.
        const auto top = find_color(drawn(color_text));
        EXPECT_NEAR((top.left + top.right) / 2.0, center_x, 2.0);
        // Left in force: centred, complex font at 4, the top colour. Drawing the heading
        // again on its own point changes nothing.
        EXPECT_EQ(getcolor(), color_text);
        // third_y is 66 in all three modes, so third_y - 14 is 52, the point the top layer was
        // drawn at. Redrawing there in the left-over justification, font and colour must change no
        // pixel.
        const region before = grab(0, 0, w - 1, h - 1);
        outtextxy(center_x, third_y - 14, text);
        EXPECT_EQ(grab(0, 0, w - 1, h - 1), before);
    }
}

TEST_F(Title, MenuFrameWordsMarksAndCredits) {
    for (const video_mode& m : GAME_MODES) {
        SCOPED_TRACE(m.name);
        enter_mode(m);
        ASSERT_FALSE(HasFatalFailure());
        cleardevice();
        draw_title_screen();
        // Kept so the title can be put back after the justification probe below scribbles on the
        // screen.
        const region title = grab(0, 0, getmaxx(), getmaxy());

        // Justification is back at left and top.
        cleardevice();
        settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
        // Left and top justification puts all of the W's ink right of and below (100, 150).
        // Centred text would reach left of 100 or above 150.
        outtextxy(100, 150, "W");
        const auto w = find_ink();
        EXPECT_GE(w.left, 100);
        EXPECT_GE(w.top, 150);
        testing::put_back(title);

        // The frame: corners (center_x -/+ 60, 97) and (.., 113), every outline pixel.
        const int l = center_x - 60, r = center_x + 60, t = 97, b = 113;
        // center_x is 319 in the 640-wide mode and 159 otherwise, so the frame's left edge is 259
        // or 99.
        EXPECT_EQ(m.max_x == 639 ? 259 : 99, l);
        // drawn clamps the colour number to getmaxcolor, as setcolor does in the mode.
        const unsigned frame = drawn(color_frame);
        // Counts outline pixels not in the frame colour. Corners are visited twice, which does no
        // harm because the total must be zero.
        int off_frame = 0;
        for (int x = l; x <= r; ++x)
            off_frame += (getpixel(x, t) != frame) + (getpixel(x, b) != frame);
        for (int y = t; y <= b; ++y)
            off_frame += (getpixel(l, y) != frame) + (getpixel(r, y) != frame);
        EXPECT_EQ(off_frame, 0);
        // The pixels diagonally beyond two opposite corners are blank, so the frame reaches no
        // further out than the checked outline.
        EXPECT_EQ(getpixel(l - 1, t - 1), 0u);
        EXPECT_EQ(getpixel(r + 1, b + 1), 0u);

        // Inside: the menu words in the menu colour, the marks two pixels lower.
        const region want_menu = drawn_alone(
            [&] {
                settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
                settextjustify(CENTER_TEXT, CENTER_TEXT);
                setcolor(color_menu);
                outtextxy(center_x, 105, "Demo Play Quit");
                setcolor(color_text);
                // The marks are drawn after the words, so where an underscore crosses a letter the
                // reference shows the text colour.
                outtextxy(center_x, 107, "_    _    _   ");
            },
            l + 1, t + 1, r - 1, b - 1);
        EXPECT_EQ(grab(l + 1, t + 1, r - 1, b - 1), want_menu);
        EXPECT_FALSE(find_color(drawn(color_menu), l + 1, t + 1, r - 1, b - 1).empty());
        // The marks stand under the D, the P and the Q: characters 0, 5 and 10.
        const int first = center_x - 7 * 8;
        for (int x = l + 1; x < r; ++x) {
            const int ch = (x - first) / 8;
            // The x >= first test is needed because the division truncates toward zero: x = first
            // - 3 gives (-3) / 8 = 0, which would otherwise count as under the D.
            const bool under_key = x >= first && (ch == 0 || ch == 5 || ch == 10);
            if (!under_key) {
                EXPECT_TRUE(find_color(drawn(color_text), x, t + 1, x, b - 1).empty()) << "x " << x;
            }
        }
        // Each of the three key cells must also hold at least one mark pixel, so the marks are not
        // simply missing.
        for (int ch : {0, 5, 10})
            EXPECT_FALSE(
                find_color(drawn(color_text), first + 8 * ch, t + 1, first + 8 * ch + 7, b - 1)
                    .empty());

        // Credits and version: centred lines at 132, 147 and 177 in their colours, inside
        // the screen.
        struct line {
            int y;
            int color;
        };
        // Each band runs from 7 rows above to 6 rows below the line's centre. Equal counts of ink
        // and line colour mean every inked pixel there is in the line's colour.
        for (const line& ln : {line{132, color_text}, line{147, color_dim}, line{177, color_dim}}) {
            SCOPED_TRACE(::testing::Message() << "line at " << ln.y);
            const auto ink = find_ink(0, ln.y - 7, getmaxx(), ln.y + 6);
            ASSERT_FALSE(ink.empty());
            EXPECT_EQ(find_color(drawn(ln.color), 0, ln.y - 7, getmaxx(), ln.y + 6).count,
                      ink.count);
            // Ink that touches neither side edge means no part of the line was cut off by the
            // screen.
            EXPECT_GT(ink.left, 0);
            EXPECT_LT(ink.right, getmaxx());
            EXPECT_NEAR((ink.left + ink.right) / 2.0, center_x, 3.0);
        }
        // Nothing between the lines and nothing at all below the version.
        EXPECT_TRUE(find_ink(0, 185, getmaxx(), getmaxy()).empty());
    }
}

// The 320-pixel mode is the narrowest, so it is where a long credit line would come closest to the
// edges.
TEST_F(Title, CreditLinesFitTheNarrowScreens) {
    enter_mode(testing::CGA_MODE);
    ASSERT_FALSE(HasFatalFailure());
    cleardevice();
    draw_title_screen();
    // Each line, drawn once at its own height, stays well inside the 320 pixels.
    for (int y : {132, 147}) {
        // A band from 9 rows above to 5 below each line; its ink must keep a 4-pixel margin on
        // both sides.
        const auto ink = find_ink(0, y - 9, getmaxx(), y + 5);
        EXPECT_GE(ink.left, 4) << y;
        EXPECT_LE(ink.right, getmaxx() - 4) << y;
    }
}

// The colours that a row of the high-score table shows, sampled at every wait.
std::vector<std::set<unsigned>> g_row_samples;
// The table row sample_row reads; set by the test before show_high_scores runs.
int g_sample_row = -1;

// Gathers the nonzero colours in the 8 rows around row i's centre; a blank row gives an empty set.
std::set<unsigned> colours_of_row(int i) {
    std::set<unsigned> c;
    // Row 0, the lowest score, is the bottom row: with center_y 99 it is at y 149, and row 5 is at
    // y 99.
    const int y = center_y + 50 - 10 * i;
    const region band = grab(0, y - 4, getmaxx(), y + 3);
    for (unsigned p : band.pixels)
        if (p != 0) c.insert(p);
    return c;
}

// One sample per call, so the vector's size counts the screen's waits.
void sample_row() {
    g_row_samples.push_back(colours_of_row(g_sample_row));
}

TEST_F(HighScores, EntryRulesRowsAndTheFlashingNewEntry) {
    using table = std::array<std::uint16_t, 6>;
    struct row {
        const char* name;
        video_mode mode;
        table before;
        std::uint16_t score;
        table after;
        int entry;  // -1: none
    };
    // Each row pins one entry rule. For example, 200 into {0,100,200,200,300,400} shifts the 0 out
    // and lands at index 3, above both old 200s. 50 is below 100 and does not enter. 40000 ranks
    // above 30000, so comparison is unsigned.
    const row rows[] = {
        {"empty table takes any score at the top",
         testing::VGA256_MODE,
         {0, 0, 0, 0, 0, 0},
         0,
         {0, 0, 0, 0, 0, 0},
         5},
        {"ties enter above",
         testing::EGA_MODE,
         {0, 100, 200, 200, 300, 400},
         200,
         {100, 200, 200, 200, 300, 400},
         3},
        {"equal to the lowest",
         testing::CGA_MODE,
         {100, 200, 300, 400, 500, 600},
         100,
         {100, 200, 300, 400, 500, 600},
         0},
        {"between two",
         testing::VGA256_MODE,
         {0, 100, 200, 300, 400, 500},
         250,
         {100, 200, 250, 300, 400, 500},
         2},
        {"below all",
         testing::CGA_MODE,
         {100, 200, 300, 400, 500, 600},
         50,
         {100, 200, 300, 400, 500, 600},
         -1},
        {"unsigned: 40000 above 30000",
         testing::EGA_MODE,
         {0, 0, 0, 0, 0, 30000},
         40000,
         {0, 0, 0, 0, 30000, 40000},
         5},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        enter_mode(r.mode);
        ASSERT_FALSE(HasFatalFailure());
        for (int i = 0; i < 6; ++i) high_scores[i] = r.before[std::size_t(i)];
        worm.score = r.score;

        g_row_samples.clear();
        // With no new entry, row 0 is sampled only so the waits can be counted.
        g_sample_row = r.entry < 0 ? 0 : r.entry;
        set_idle_hook(sample_row);
        const std::uint64_t start = now_ms();
        show_high_scores(worm);
        const std::uint64_t lasted = now_ms() - start;
        // The hook is restored before any ASSERT below can end the test early, so sample_row never
        // stays installed.
        set_idle_hook(present_framebuffer);

        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(high_scores[i], r.after[std::size_t(i)]) << "entry " << i;
        EXPECT_EQ(worm.score, r.score);
        // With a new entry, 40 flashing steps come before the 2-second wait and take the other
        // 3000 ms between them.
        EXPECT_EQ(lasted, r.entry < 0 ? 2000u : 5000u);

        // Best at the top: row i at center_y + 50 - 10 i, the new entry ending in white
        // (the four-colour mode's white is 3), the rest in the dim colour.
        for (int i = 0; i < 6; ++i) {
            const int y = center_y + 50 - 10 * i;
            // The reference draws colour 15 through setcolor, just as the screen does, so in the
            // four-colour mode both end up as 3.
            const int color = i == r.entry ? 15 : color_dim;
            const std::string number = std::to_string(r.after[std::size_t(i)]);
            const region want = drawn_alone(
                [&] {
                    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
                    settextjustify(CENTER_TEXT, CENTER_TEXT);
                    setcolor(color);
                    outtextxy(center_x, y, number.c_str());
                },
                0, y - 4, getmaxx(), y + 4);
            EXPECT_EQ(grab(0, y - 4, getmaxx(), y + 4), want) << "row " << i;
        }
        // The heading above the rows.
        EXPECT_FALSE(find_color(drawn(color_text), 0, 20, getmaxx(), 70).empty());

        // 40 flashing steps in colours 0 to max_color, then the 2-second wait; without a
        // new entry only that wait.
        if (r.entry < 0) {
            ASSERT_EQ(g_row_samples.size(), 1u);
        } else {
            // 41 samples: one per flashing step plus the closing wait.
            ASSERT_EQ(g_row_samples.size(), 41u);
            std::set<unsigned> seen;
            for (std::size_t s = 0; s < 40; ++s) {
                // During a flash step the row shows one colour or is blank; colour 0 is never
                // collected, so blank gives an empty set.
                EXPECT_LE(g_row_samples[s].size(), 1u) << "step " << s;
                for (unsigned c : g_row_samples[s]) {
                    EXPECT_LE(c, unsigned(max_color));
                    seen.insert(c);
                }
            }
            // At least three distinct flash colours, or max_color of them if the mode has fewer.
            EXPECT_GE(seen.size(), std::min<std::size_t>(3, std::size_t(max_color)));
        }
    }
}

TEST_F(Legend, EachItemBesideItsNameOneEvery750Ms) {
    for (const video_mode& m : GAME_MODES) {
        SCOPED_TRACE(m.name);
        enter_mode(m);
        ASSERT_FALSE(HasFatalFailure());
        // A screen with something on it: the legend clears it first.
        setfillstyle(SOLID_FILL, 1);
        bar(0, 0, getmaxx(), getmaxy());

        g_row_samples.clear();
        const std::uint64_t start = now_ms();
        show_item_legend();
        EXPECT_EQ(now_ms() - start, 6250u);

        // 13 cells plus 4 pixels: 212 with 16-pixel cells, 108 with 8-pixel cells.
        const int tile_x = 13 * cell_width + 4;
        EXPECT_EQ(tile_x, m.cell_width == 16 ? 212 : 108);
        for (int code = CELL_TRANSPORTER; code <= CELL_EXTRA_TIME; ++code) {
            SCOPED_TRACE(item_names[code]);
            // A tile's 8 rows run from name_y - 2 to name_y + 5, so each tile shares a band with
            // its name.
            const int tile_y = 16 * code + 14, name_y = 16 * (code + 1);
            const region want_tile =
                drawn_alone([&] { putimage(tile_x, tile_y, tile_images[code], COPY_PUT); }, tile_x,
                            tile_y, tile_x + cell_width - 1, tile_y + 7);
            EXPECT_EQ(grab(tile_x, tile_y, tile_x + cell_width - 1, tile_y + 7), want_tile);
            const region want_name = drawn_alone(
                [&] {
                    settextstyle(SMALL_FONT, HORIZ_DIR, 4);
                    settextjustify(CENTER_TEXT, CENTER_TEXT);
                    setcolor(color_text);
                    outtextxy(center_x, name_y, item_names[code]);
                },
                tile_x + cell_width, name_y - 7, getmaxx(), name_y + 7);
            EXPECT_EQ(grab(tile_x + cell_width, name_y - 7, getmaxx(), name_y + 7), want_name);
            const auto name = find_color(drawn(color_text), tile_x + cell_width, name_y - 7,
                                         getmaxx(), name_y + 7);
            // The name's ink is centred on center_x within 2 pixels, though it is compared only
            // right of the tile column.
            EXPECT_NEAR((name.left + name.right) / 2.0, center_x, 2.0);
        }
        // Nothing else: the rows hold everything that is on the screen.
        EXPECT_TRUE(find_ink(0, 0, getmaxx(), 16 * 3 - 9).empty());
        EXPECT_TRUE(find_ink(0, 16 * 9 + 8, getmaxx(), getmaxy()).empty());
        EXPECT_TRUE(find_ink(0, 0, tile_x - 1, getmaxy()).empty());
    }
}

}  // namespace
}  // namespace zarpel
