/*
 * Tests text drawing in the graphics layer by drawing on a clear screen and measuring where the
 * ink lands with find_ink. The tests cover the small font's advances used by the status line,
 * stroked fonts' ascent and descent, centring and other justifications, vertical text, scaling,
 * font registration and colour in a CGA mode. They also cover the character table a frame hands to
 * hosts: text_owner maps each pixel to a glyph, and covered glyphs drop out. The Fonts fixture
 * enters graphics with DETECT before each test, and the per-test drawing state carries on between
 * steps within a test.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/graphics.h"
#include "platform/graphics_fixture.h"
#include "platform/graphics_frame.h"

namespace zarpel {
namespace {

using testing::find_ink;
using testing::graphics_fixture;
using testing::ink_box;

struct Fonts : graphics_fixture {
    // Every test relies on a graphics mode being set here.
    Fonts() { EXPECT_EQ(enter(DETECT, 0), grOk); }

    // Where the text's ink lands, drawn alone on a clear screen.
    ink_box ink_of(int x, int y, const char* text) {
        // The screen is cleared so find_ink sees only this text.
        cleardevice();
        outtextxy(x, y, text);
        return find_ink();
    }
};

TEST_F(Fonts, SmallFontAdvancesLineTheStatusLabelUp) {
    struct row {
        const char* text;
        int width;
    };
    // Advances add up: "Score:" is 35, six spaces of 6 make 71, and "Len:" at 23 gives 94.
    // Fourteen more spaces (84) and another 23 for "Lev:" give 201. A five-digit number is 5 * 6 =
    // 30.
    const row rows[] = {
        {"Score:", 35},
        {"Score:      Len:", 94},
        {"Score:      Len:              Lev:", 201},
        {" ", 6},
        {"1", 5},
        {"0", 6},
        {"2", 6},
        {"3", 6},
        {"4", 6},
        {"5", 6},
        {"6", 6},
        {"7", 6},
        {"8", 6},
        {"9", 6},
        {"65535", 30},
    };
    // Sizes 0 and 4 give the same widths, so 0 stands for the design size.
    for (int size : {0, 4}) {
        settextstyle(SMALL_FONT, HORIZ_DIR, size);
        ASSERT_EQ(graphresult(), grOk);
        for (const row& r : rows)
            EXPECT_EQ(textwidth(r.text), r.width) << '"' << r.text << "\" at size " << size;
    }
}

TEST_F(Fonts, StatusLabelLeavesTheNumberFieldsClear) {
    settextstyle(SMALL_FONT, HORIZ_DIR, 0);
    settextjustify(LEFT_TEXT, TOP_TEXT);
    setcolor(2);
    outtextxy(4, 0, "Score:      Len:              Lev:");
    // Score, length and time are drawn at 40, 100 and 150, the level number at 206.
    EXPECT_TRUE(find_ink(40, 0, 74, 20).empty());
    EXPECT_TRUE(find_ink(99, 0, 181, 20).empty());
    EXPECT_TRUE(find_ink(206, 0, 319, 20).empty());
    ink_box label = find_ink();
    // The label's ink must end left of the level number drawn at 206.
    EXPECT_LT(label.right, 206);
}

TEST_F(Fonts, NumbersStayInsideTheBoxesThatEraseThem) {
    settextstyle(SMALL_FONT, HORIZ_DIR, 0);
    settextjustify(LEFT_TEXT, TOP_TEXT);
    setcolor(3);
    setfillstyle(SOLID_FILL, 0);
    for (const char* n : {"0", "1", "7", "40000", "65535", "88888", "11111", "12345", "99999"}) {
        SCOPED_TRACE(n);
        ink_box b = ink_of(40, 0, n);
        ASSERT_FALSE(b.empty());
        EXPECT_GE(b.left, 40);
        // Five digits at 6 pixels each end by 40 + 30 = 70, inside the erase box bar(40, 1, 70,
        // 10).
        EXPECT_LE(b.right, 70);
        // Nothing is inked on row 0, which lies outside the erase box even though the text is
        // drawn at y 0.
        EXPECT_GE(b.top, 1);
        EXPECT_LE(b.bottom, 10);
        bar(40, 1, 70, 10);
        // Filling the box with colour 0 must remove every pixel of the number.
        EXPECT_TRUE(find_ink().empty()) << "the erase box leaves a trace";
    }
}

TEST_F(Fonts, StrokedFontsReachTheirAscentAndDescent) {
    struct row {
        int font;
        int ascent, descent;
    };
    const row rows[] = {{SMALL_FONT, 7, 2}, {COMPLEX_FONT, 28, 7}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.font);
        settextstyle(r.font, HORIZ_DIR, 4);
        settextjustify(LEFT_TEXT, TOP_TEXT);
        ink_box caps = ink_of(20, 20, "HEIZ");
        ink_box digits = ink_of(20, 20, "0123456789");
        ink_box tails = ink_of(20, 20, "gjpqy");
        // The capitals' bottom row serves as the baseline; digits share the capitals' top and
        // baseline.
        int baseline = caps.bottom;
        EXPECT_EQ(baseline - caps.top, r.ascent);
        EXPECT_EQ(baseline - digits.top, r.ascent);
        EXPECT_EQ(digits.bottom, baseline);
        EXPECT_EQ(tails.bottom - baseline, r.descent);
        // textheight is the whole cell: 7 + 2 = 9 for the small font and 28 + 7 = 35 for the
        // complex one.
        EXPECT_EQ(textheight("H"), r.ascent + r.descent);
    }
}

TEST_F(Fonts, HeadingsFitTheNarrowScreenCentred) {
    settextstyle(COMPLEX_FONT, HORIZ_DIR, 4);
    settextjustify(CENTER_TEXT, CENTER_TEXT);
    for (const char* heading : {"- Zarpel -", "- High Scores -"}) {
        SCOPED_TRACE(heading);
        EXPECT_LE(textwidth(heading), 320);
        ink_box b = ink_of(159, 52, heading);
        EXPECT_GE(b.left, 0);
        EXPECT_LE(b.right, 319);
        // The ink's midpoint must be within 1.5 pixels of the centring point.
        EXPECT_NEAR((b.left + b.right) / 2.0, 159, 1.5);
        // The VGA shading stacks copies up to 11 rows lower; none reaches the menu at 97.
        EXPECT_LT(b.bottom + 11, 97);
    }
}

TEST_F(Fonts, CentredTextIsCentredOnItsPointBothWays) {
    struct row {
        int font, size;
        const char* text;
        int x, y;
    };
    const row rows[] = {
        {SMALL_FONT, 4, "Transporter", 159, 48}, {SMALL_FONT, 4, "Extra Time", 159, 144},
        {COMPLEX_FONT, 4, "HH", 159, 52},        {DEFAULT_FONT, 1, "HH", 159, 105},
        {DEFAULT_FONT, 2, "HH", 100, 100},
    };
    settextjustify(CENTER_TEXT, CENTER_TEXT);
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        settextstyle(r.font, HORIZ_DIR, r.size);
        ink_box b = ink_of(r.x, r.y, r.text);
        EXPECT_NEAR((b.left + b.right) / 2.0, r.x, 1.5);
        if (r.font != DEFAULT_FONT) {
            // Centred between the capitals' top and the descenders' foot.
            int baseline = ink_of(r.x, r.y, "H").bottom;
            // These are the ascents and descents checked in the previous test, so vertical
            // centring is of the whole cell, not of this word's ink.
            int top = baseline - (r.font == SMALL_FONT ? 7 : 28);
            int foot = baseline + (r.font == SMALL_FONT ? 2 : 7);
            EXPECT_NEAR((top + foot) / 2.0, r.y, 1.0);
        } else {
            // For the bitmap font, the ink box itself is centred.
            EXPECT_NEAR((b.top + b.bottom) / 2.0, r.y, 1.5);
        }
    }
}

TEST_F(Fonts, MenuWordsSitInsideTheirFrameWithTheMarksUnderThem) {
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    settextjustify(CENTER_TEXT, CENTER_TEXT);
    ink_box words = ink_of(159, 105, "Demo Play Quit");
    // The underscores sit at the same character positions as the first letter of each word, two
    // rows lower.
    ink_box marks = ink_of(159, 107, "_    _    _   ");
    // The frame around them is the rectangle (99, 97) to (219, 113).
    for (const ink_box& b : {words, marks}) {
        EXPECT_GT(b.left, 99);
        EXPECT_LT(b.right, 219);
        EXPECT_GT(b.top, 97);
        EXPECT_LT(b.bottom, 113);
    }
    EXPECT_EQ(marks.left, words.left) << "the first mark starts under the D";
    EXPECT_GT(marks.top, words.bottom) << "the marks lie below the letters";
    // Fourteen 8-pixel characters are 112 wide, so centred on 159 they start at 159 - 56 = 103.
    EXPECT_EQ(words.left, 159 - 14 * 8 / 2);
}

TEST_F(Fonts, OtherJustificationsPutTheTextBesideThePoint) {
    struct row {
        int font, size, horiz, vert;
    };
    const row rows[] = {
        {DEFAULT_FONT, 1, LEFT_TEXT, TOP_TEXT},  {DEFAULT_FONT, 2, RIGHT_TEXT, BOTTOM_TEXT},
        {SMALL_FONT, 4, LEFT_TEXT, TOP_TEXT},    {SMALL_FONT, 4, RIGHT_TEXT, BOTTOM_TEXT},
        {COMPLEX_FONT, 4, RIGHT_TEXT, TOP_TEXT}, {COMPLEX_FONT, 4, LEFT_TEXT, BOTTOM_TEXT},
    };
    // "Wgy" has descenders, so BOTTOM_TEXT puts their foot, not the baseline, on the point.
    const char* text = "Wgy";
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.font << " " << r.horiz << " " << r.vert);
        settextstyle(r.font, HORIZ_DIR, r.size);
        settextjustify(r.horiz, r.vert);
        ink_box b = ink_of(150, 100, text);
        ASSERT_FALSE(b.empty());
        int w = textwidth(text);
        if (r.horiz == LEFT_TEXT) {
            EXPECT_GE(b.left, 150);
            EXPECT_LT(b.right, 150 + w);
        } else {
            EXPECT_LE(b.right, 150);
            EXPECT_GT(b.left, 150 - w);
        }
        if (r.vert == TOP_TEXT) {
            EXPECT_GE(b.top, 100);
            // TOP_TEXT puts the topmost ink on row 100 or 101.
            EXPECT_LE(b.top, 101);
        } else {
            EXPECT_EQ(b.bottom, 100) << "the lowest row of the text on the point";
        }
    }
}

TEST_F(Fonts, VerticalTextIsHorizontalTextTurnedAQuarterLeft) {
    struct row {
        int font, size;
    };
    const row rows[] = {{DEFAULT_FONT, 1}, {DEFAULT_FONT, 2}, {SMALL_FONT, 4}, {COMPLEX_FONT, 4}};
    const char* text = "Zarpel";
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "font " << r.font << " size " << r.size);
        settextstyle(r.font, HORIZ_DIR, r.size);
        settextjustify(LEFT_TEXT, TOP_TEXT);
        ink_box flat = ink_of(20, 20, text);
        std::vector<std::pair<int, int>> turned_flat;
        for (int y = flat.top; y <= flat.bottom; ++y)
            for (int x = flat.left; x <= flat.right; ++x)
                if (getpixel(x, y) != 0) turned_flat.emplace_back(100 + (y - 20), 180 - (x - 20));

        // Left and bottom: the top of the letters faces the point's column, and the text
        // reads upwards from its row.
        settextstyle(r.font, VERT_DIR, r.size);
        settextjustify(LEFT_TEXT, BOTTOM_TEXT);
        ink_box upright = ink_of(100, 180, text);
        EXPECT_EQ(upright.count, flat.count);
        if (r.font == DEFAULT_FONT) {
            // Bitmap glyphs turn pixel for pixel, so every mapped pixel must be lit.
            for (auto [x, y] : turned_flat) ASSERT_NE(getpixel(x, y), 0u) << x << "," << y;
        } else {
            // Strokes are drawn afresh, so a pixel may fall either side of a slanted line.
            EXPECT_NEAR(upright.right - upright.left, flat.bottom - flat.top, 1);
            EXPECT_NEAR(upright.bottom - upright.top, flat.right - flat.left, 1);
            EXPECT_EQ(upright.left, 100 + flat.top - 20);
        }
    }
}

TEST_F(Fonts, SizesScaleFromTheDesignSize) {
    const char* text = "Mega Food";
    settextstyle(SMALL_FONT, HORIZ_DIR, 4);
    int design = textwidth(text);
    int design_height = textheight(text);
    settextstyle(SMALL_FONT, HORIZ_DIR, 0);
    EXPECT_EQ(textwidth(text), design) << "size 0 is the design size";
    settextstyle(SMALL_FONT, HORIZ_DIR, 8);
    EXPECT_NEAR(textwidth(text), 2 * design, 9) << "each advance rounds on its own";
    // Height doubles exactly from size 4 to 8, unlike width, whose per-character rounding adds up.
    EXPECT_EQ(textheight(text), 2 * design_height);
    settextjustify(LEFT_TEXT, TOP_TEXT);
    ink_box big = ink_of(10, 10, "H");
    settextstyle(SMALL_FONT, HORIZ_DIR, 4);
    ink_box small = ink_of(10, 10, "H");
    EXPECT_EQ(big.bottom - big.top, 2 * (small.bottom - small.top));

    // The bitmap font: n times 8 both ways, each dot an n by n block.
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    ink_box one = ink_of(0, 0, "A");
    std::vector<unsigned> dots;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) dots.push_back(getpixel(x, y));
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 3);
    // At size 3: 3 characters * 8 * 3 = 72 wide, and 8 * 3 = 24 high.
    EXPECT_EQ(textwidth("abc"), 72);
    EXPECT_EQ(textheight("abc"), 24);
    ink_box three = ink_of(0, 0, "A");
    EXPECT_EQ(three.count, 9 * one.count);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ(getpixel(x, y), dots[static_cast<std::size_t>(y / 3 * 8 + x / 3)]);
}

TEST_F(Fonts, AStrokedFontMustBeRegisteredToBeChosen) {
    reset_graphics();
    // After the reset, only the EGA/VGA driver is registered, and no stroked font.
    registerfarbgidriver(&egavga_driver_data);
    int driver = EGA;
    int mode = EGALO;
    initgraph(&driver, &mode, "");
    ASSERT_EQ(graphresult(), grOk);

    settextstyle(DEFAULT_FONT, HORIZ_DIR, 4);
    const int bitmap_width = textwidth("abc");
    settextstyle(SMALL_FONT, HORIZ_DIR, 4);
    // An unregistered stroked font sets grFontNotFound and leaves the current font in place.
    EXPECT_EQ(graphresult(), grFontNotFound);
    EXPECT_EQ(textwidth("abc"), bitmap_width) << "the bitmap font stays in use";

    settextstyle(99, HORIZ_DIR, 1);
    EXPECT_EQ(graphresult(), grInvalidFontNum);
    EXPECT_EQ(registerfarbgifont(nullptr), grInvalidFont);
    // graphresult is read for its side effect of resetting the error, so the next check sees only
    // its own result.
    graphresult();

    // Registering returns the font's number.
    EXPECT_EQ(registerfarbgifont(&complex_font_data), COMPLEX_FONT);
    settextstyle(COMPLEX_FONT, HORIZ_DIR, 4);
    EXPECT_EQ(graphresult(), grOk);
    EXPECT_NE(textwidth("abc"), bitmap_width);
    settextstyle(SMALL_FONT, HORIZ_DIR, 4);
    EXPECT_EQ(graphresult(), grFontNotFound) << "registering one font does not bring the other";
}

TEST_F(Fonts, TextTakesTheColourAsTheModeDrawsIt) {
    reset_graphics();
    ASSERT_EQ(enter(CGA, CGAC1), grOk);
    settextstyle(SMALL_FONT, HORIZ_DIR, 4);
    setcolor(15);
    outtextxy(10, 10, "888");
    ink_box b = find_ink();
    ASSERT_FALSE(b.empty());
    for (int y = b.top; y <= b.bottom; ++y)
        for (int x = b.left; x <= b.right; ++x) {
            unsigned p = getpixel(x, y);
            // In this mode colour 15 is drawn as 3, so every pixel inside the box is either
            // background or 3.
            ASSERT_TRUE(p == 0 || p == 3) << p;
        }
}

// The characters of small text as a host is handed them: each shown character once, with
// the pixels that still show it; what covers a character takes its pixels away.
struct shown_text {
    std::string chars;        // in drawing order, those some pixel still shows
    std::vector<int> pixels;  // how many pixels show each
    std::vector<int> colors;
};
shown_text text_on_screen() {
    // text_owner holds, for each pixel, 0 or a 1-based index into glyphs.
    const host::frame f = current_frame();
    shown_text t;
    std::vector<int> owned(std::size_t(f.glyph_count), 0);
    for (std::size_t i = 0; i < std::size_t(f.width) * std::size_t(f.height); ++i) {
        const int o = f.text_owner[i];
        EXPECT_LE(o, f.glyph_count);
        if (o == 0) continue;
        ++owned[std::size_t(o - 1)];
        // A pixel credited to a character must still show that character's colour.
        EXPECT_EQ(f.pixels[i], f.glyphs[o - 1].color) << "a pixel of " << f.glyphs[o - 1].ch;
    }
    for (int k = 0; k < f.glyph_count; ++k) {
        // Characters with no pixels left are left out.
        if (owned[std::size_t(k)] == 0) continue;
        t.chars += static_cast<char>(f.glyphs[k].ch);
        t.pixels.push_back(owned[std::size_t(k)]);
        t.colors.push_back(f.glyphs[k].color);
    }
    return t;
}

TEST_F(Fonts, SmallTextIsHandedToHostsCharacterByCharacterUntilCovered) {
    cleardevice();
    settextstyle(SMALL_FONT, HORIZ_DIR, 0);
    settextjustify(LEFT_TEXT, TOP_TEXT);
    setcolor(2);
    outtextxy(4, 0, "Score:      Len:");
    setcolor(3);
    outtextxy(40, 0, "120");
    // Headings are pictures, not characters.
    settextstyle(COMPLEX_FONT, HORIZ_DIR, 4);
    // Stroked headings add no entries, so "Big" never shows up in the characters.
    outtextxy(100, 100, "Big");
    shown_text t = text_on_screen();
    // Spaces leave no pixels, so they do not appear.
    EXPECT_EQ(t.chars, "Score:Len:120");
    EXPECT_EQ(t.colors.front(), 2);
    EXPECT_EQ(t.colors.back(), 3);

    // The number erased as the status line erases it, another drawn: only that one is left.
    setfillstyle(SOLID_FILL, 0);
    // The box covers every pixel of "120", so those three characters drop out.
    bar(40, 1, 70, 10);
    settextstyle(SMALL_FONT, HORIZ_DIR, 0);
    outtextxy(40, 0, "7");
    t = text_on_screen();
    EXPECT_EQ(t.chars, "Score:Len:7");

    // The same text drawn again over itself in another colour takes over every pixel.
    setcolor(5);
    // Redrawn in the same place, the new "7" takes every pixel from the old one, which drops out.
    outtextxy(40, 0, "7");
    t = text_on_screen();
    EXPECT_EQ(t.chars, "Score:Len:7");
    EXPECT_EQ(t.colors.back(), 5);

    cleardevice();
    // Clearing the screen empties the character table.
    EXPECT_EQ(current_frame().glyph_count, 0);
}

TEST_F(Fonts, ManyRedrawsKeepOnlyTheCharactersStillShown) {
    // A long game redraws its numbers for hours without clearing the screen: past the
    // table's size, characters nothing shows any more are dropped and the rest renumbered.
    cleardevice();
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    settextjustify(LEFT_TEXT, TOP_TEXT);
    setcolor(14);
    outtextxy(0, 100, "Demo Play Quit");
    setfillstyle(SOLID_FILL, 0);
    for (int i = 0; i < 23'000; ++i) {
        // Each pass erases the previous number before drawing the next one.
        bar(0, 0, 40, 8);
        setcolor(1 + i % 15);
        // 23'000 three-digit numbers are 69'000 characters, more than 0xFFFF, so covered entries
        // must be dropped for glyph_count to stay below it.
        outtextxy(0, 0, std::to_string(100 + i % 900).c_str());
    }
    const shown_text t = text_on_screen();
    // The last pass, i = 22'999, draws 100 + 499 = 599 in colour 1 + 4 = 5.
    EXPECT_EQ(t.chars, "DemoPlayQuit" + std::to_string(100 + 22'999 % 900));
    EXPECT_LT(current_frame().glyph_count, 0xFFFF);
    EXPECT_EQ(t.colors.back(), 1 + 22'999 % 15);
}

}  // namespace
}  // namespace zarpel
