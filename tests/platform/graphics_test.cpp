/*
 * Checks the graphics layer end to end on the headless session. Each test registers drivers and
 * fonts through the fixture, enters a mode with initgraph, then draws or queries. Results are read
 * back through getpixel, or from the picture the host machine last received. Pictures reach the
 * host only at a wait such as delay or kbhit, so tests that read last_picture or count presents
 * make one of those calls first. The table-driven tests that enter a mode call reset_graphics
 * before each row, so no registration, mode or pending error carries over between rows.
 */
#include "platform/graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/graphics_fixture.h"

namespace zarpel {
namespace {

using testing::graphics_fixture;

// Mode number the MCGA rows pass in and expect back from initgraph and detectgraph.
constexpr int MCGAHI = 5;

using GraphicsModes = graphics_fixture;

TEST_F(GraphicsModes, EachModeReportsItsMeasuresAndShowsItsSize) {
    struct row {
        int driver, mode;
        int want_driver, want_mode;
        int max_x, max_y, max_color;
    };
    // The DETECT row uses the drivers the program registers, so detection lands on the installed
    // user driver: the row expects driver 134, mode 0, last coordinates 319 and 199, and 256
    // colours.
    const row rows[] = {
        {CGA, CGAC1, CGA, CGAC1, 319, 199, 3},  {CGA, CGAHI, CGA, CGAHI, 639, 199, 1},
        {EGA, EGALO, EGA, EGALO, 639, 199, 15}, {EGA, EGAHI, EGA, EGAHI, 639, 349, 15},
        {VGA, VGAHI, VGA, VGAHI, 639, 479, 15}, {MCGA, MCGAHI, MCGA, MCGAHI, 639, 479, 1},
        {DETECT, 0, 134, 0, 319, 199, 255},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "driver " << r.driver << " mode " << r.mode);
        // Without this reset, the previous row's registrations and mode would still be in place
        // when initgraph runs.
        reset_graphics();
        testing::register_like_the_program();
        int driver = r.driver;
        int mode = r.mode;
        initgraph(&driver, &mode, "");
        ASSERT_EQ(graphresult(), grOk);
        EXPECT_EQ(driver, r.want_driver);
        EXPECT_EQ(mode, r.want_mode);
        EXPECT_EQ(getmaxx(), r.max_x);
        EXPECT_EQ(getmaxy(), r.max_y);
        EXPECT_EQ(getmaxcolor(), r.max_color);
        // The picture reaches the host only at a wait, so last_picture would not yet show this
        // mode without the delay.
        delay(1);
        const auto& pic = session.machine.last_picture();
        // getmaxx and getmaxy are the last valid coordinates, so the shown picture is one larger
        // each way. For example, CGAC1's 319 and 199 give 320 by 200. The palette likewise holds
        // max_color + 1 entries.
        EXPECT_EQ(pic.width, r.max_x + 1);
        EXPECT_EQ(pic.height, r.max_y + 1);
        EXPECT_EQ(static_cast<int>(pic.palette.size()), r.max_color + 1);
        closegraph();
    }
}

// A detect routine for the user driver that turns down every adapter; the REFUSES rows use it to
// show that DETECT then falls back to the built-in driver for the adapter.
int refuse_always() {
    return grError;
}

TEST_F(GraphicsModes, InitgraphDetectsOrRefusesAsTheMachineAllows) {
    // NO_USER installs no user driver, VGA_LIKE installs one whose detect accepts VGA and MCGA,
    // and REFUSES installs one that accepts nothing.
    enum user { NO_USER, VGA_LIKE, REFUSES };
    // ALL registers both built-in images and, with a user driver, its image too; NOTHING registers
    // no image; NO_VGA256_IMAGE names the user driver without registering its image.
    enum reg { ALL, NOTHING, NO_VGA256_IMAGE };
    struct row {
        const char* name;
        int adapter;
        bool display;
        user user_driver;
        reg registered;
        int driver, mode;
        int result, want_driver, want_mode;
    };
    // On failure initgraph writes the error code into the driver argument, so want_driver repeats
    // result there; want_mode is checked only when the start succeeds. Explicit requests work only
    // where the adapter can show the mode, e.g. CGA on EGA but not EGA on CGA or MCGA.
    const row rows[] = {
        {"VGA goes to the user driver", VGA, true, VGA_LIKE, ALL, DETECT, 0, grOk, 134, 0},
        {"MCGA goes to the user driver", MCGA, true, VGA_LIKE, ALL, DETECT, 0, grOk, 134, 0},
        {"EGA is refused by it", EGA, true, VGA_LIKE, ALL, DETECT, 0, grOk, EGA, EGAHI},
        {"CGA is refused by it", CGA, true, VGA_LIKE, ALL, DETECT, 0, grOk, CGA, CGAHI},
        {"VGA without user driver", VGA, true, NO_USER, ALL, DETECT, 0, grOk, VGA, VGAHI},
        {"VGA with a refusing one", VGA, true, REFUSES, ALL, DETECT, 0, grOk, VGA, VGAHI},
        {"MCGA without user driver", MCGA, true, NO_USER, ALL, DETECT, 0, grOk, MCGA, MCGAHI},
        {"no adapter", grNotDetected, true, VGA_LIKE, ALL, DETECT, 0, grNotDetected, grNotDetected,
         -1},
        {"no display", VGA, false, VGA_LIKE, ALL, DETECT, 0, grNotDetected, grNotDetected, -1},
        {"no display, explicit", VGA, false, VGA_LIKE, ALL, CGA, CGAC1, grNotDetected,
         grNotDetected, -1},
        {"EGA on VGA", VGA, true, VGA_LIKE, ALL, EGA, EGALO, grOk, EGA, EGALO},
        {"CGA on EGA", EGA, true, VGA_LIKE, ALL, CGA, CGAC1, grOk, CGA, CGAC1},
        {"EGA on CGA", CGA, true, VGA_LIKE, ALL, EGA, EGALO, grNotDetected, grNotDetected, -1},
        {"EGA on MCGA", MCGA, true, VGA_LIKE, ALL, EGA, EGALO, grNotDetected, grNotDetected, -1},
        {"VGA on EGA", EGA, true, VGA_LIKE, ALL, VGA, VGAHI, grNotDetected, grNotDetected, -1},
        {"user driver by number", VGA, true, VGA_LIKE, ALL, 134, 0, grOk, 134, 0},
        {"user driver on EGA", EGA, true, VGA_LIKE, ALL, 134, 0, grNotDetected, grNotDetected, -1},
        {"nothing registered", VGA, true, VGA_LIKE, NOTHING, EGA, EGALO, grFileNotFound,
         grFileNotFound, -1},
        {"nothing registered, detect", VGA, true, NO_USER, NOTHING, DETECT, 0, grFileNotFound,
         grFileNotFound, -1},
        {"user image not registered", VGA, true, VGA_LIKE, NO_VGA256_IMAGE, DETECT, 0,
         grFileNotFound, grFileNotFound, -1},
        {"driver we do not have", VGA, true, VGA_LIKE, ALL, HERCMONO, 0, grFileNotFound,
         grFileNotFound, -1},
        {"no such driver number", VGA, true, VGA_LIKE, ALL, 42, 0, grInvalidDriver, grInvalidDriver,
         -1},
        {"no such user entry", VGA, true, VGA_LIKE, ALL, 135, 0, grInvalidDriver, grInvalidDriver,
         -1},
        {"no such mode", VGA, true, VGA_LIKE, ALL, CGA, 7, grInvalidMode, grInvalidMode, -1},
        {"negative mode", VGA, true, VGA_LIKE, ALL, EGA, -1, grInvalidMode, grInvalidMode, -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        reset_graphics();
        // Adapter and display are set before anything is registered, so the detection inside
        // initgraph sees this row's machine.
        session.machine.set_adapter(r.adapter);
        session.machine.set_display(r.display);
        if (r.registered != NOTHING) {
            registerfarbgidriver(&cga_driver_data);
            registerfarbgidriver(&egavga_driver_data);
        }
        if (r.user_driver != NO_USER) {
            installuserdriver(
                "VGA256", r.user_driver == VGA_LIKE ? testing::accept_vga_or_mcga : refuse_always);
            // The user driver's image is registered only with ALL; under NO_VGA256_IMAGE the
            // driver is named but has no image, which gives grFileNotFound.
            if (r.registered == ALL) registerfarbgidriver(&vga256_driver_data);
        }
        // Reading graphresult clears any error left by the setup calls, so the check below sees
        // only what initgraph reported.
        graphresult();
        int driver = r.driver;
        int mode = r.mode;
        initgraph(&driver, &mode, "");
        EXPECT_EQ(graphresult(), r.result);
        EXPECT_EQ(graphresult(), grOk) << "graphresult clears the error it reports";
        EXPECT_EQ(driver, r.want_driver);
        if (r.result == grOk) {
            EXPECT_EQ(mode, r.want_mode);
        } else {
            EXPECT_EQ(getmaxx(), -1) << "a failed start leaves no mode behind";
        }
        closegraph();
    }
}

TEST_F(GraphicsModes, DetectgraphReportsTheAdapterAndItsHighestMode) {
    struct row {
        int adapter;
        bool display;
        int driver, mode, result;
    };
    // The adapter -2 and a VGA with no display both leave driver set to grNotDetected, mode 0, and
    // the same code pending in graphresult.
    const row rows[] = {
        {VGA, true, VGA, VGAHI, grOk},
        {MCGA, true, MCGA, MCGAHI, grOk},
        {EGA, true, EGA, EGAHI, grOk},
        {CGA, true, CGA, CGAHI, grOk},
        {-2, true, grNotDetected, 0, grNotDetected},
        {VGA, false, grNotDetected, 0, grNotDetected},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "adapter " << r.adapter << " display " << r.display);
        session.machine.set_adapter(r.adapter);
        session.machine.set_display(r.display);
        // Both start at 99, so the checks show that detectgraph wrote them, on failure as well as
        // on success.
        int driver = 99;
        int mode = 99;
        detectgraph(&driver, &mode);
        EXPECT_EQ(driver, r.driver);
        EXPECT_EQ(mode, r.mode);
        EXPECT_EQ(graphresult(), r.result);
    }
}

TEST_F(GraphicsModes, EveryErrorCodeHasItsOwnMessage) {
    const int codes[] = {
        grOk,        grNoInitGraph, grNotDetected,    grFileNotFound,  grInvalidDriver, grNoLoadMem,
        grNoScanMem, grNoFloodMem,  grFontNotFound,   grNoFontMem,     grInvalidMode,   grError,
        grIOerror,   grInvalidFont, grInvalidFontNum, grInvalidVersion};
    // Messages go into a set, so an insert that finds its text already there marks two codes
    // sharing one message.
    std::set<std::string> seen;
    for (int c : codes) {
        ASSERT_NE(grapherrormsg(c), nullptr);
        std::string m = grapherrormsg(c);
        EXPECT_FALSE(m.empty()) << c;
        EXPECT_TRUE(seen.insert(m).second) << "code " << c << " shares its message: " << m;
    }
    EXPECT_STREQ(grapherrormsg(grNotDetected), "Graphics hardware not detected");
    // An unknown code must get a message different from all sixteen known ones.
    EXPECT_EQ(seen.count(grapherrormsg(-99)), 0u)
        << "an unknown code is not mistaken for a known one";
}

TEST_F(GraphicsModes, ResetForgetsRegistrationsModeAndPresenting) {
    ASSERT_EQ(enter(DETECT, 0), grOk);
    // The pixel makes the picture differ from what was last shown, so the delay below would count
    // a present if presenting survived the reset.
    putpixel(1, 1, 9);
    reset_graphics();
    int presents = session.machine.presents();
    delay(5);
    EXPECT_EQ(session.machine.presents(), presents) << "nothing is shown once graphics are reset";
    EXPECT_EQ(getmaxx(), -1);
    int driver = DETECT;
    int mode = 0;
    // After the reset no driver image is registered, so even DETECT finds nothing to load.
    initgraph(&driver, &mode, "");
    EXPECT_EQ(graphresult(), grFileNotFound) << "the drivers must be registered again";
    settextstyle(SMALL_FONT, HORIZ_DIR, 4);
    EXPECT_EQ(graphresult(), grFontNotFound) << "and so must the fonts";
}

using GraphicsDrawing = graphics_fixture;

TEST_F(GraphicsDrawing, ColoursAreCutToWhatTheModeCanShow) {
    enum how { PIXEL, OUTLINE, BAR };
    struct row {
        const char* name;
        int driver, mode;
        how op;
        int color, shown;
    };
    // The rows show two ways of cutting. putpixel keeps the low bits: 28 is 11100, and EGA keeps
    // 1100, which is 12; CGA turns 6, which is 110, into 10, which is 2. setcolor and the fill
    // colour clamp to getmaxcolor instead: CGA gives 3 for 4, 9 and 15, and EGA gives 15 for 20.
    // The 256-colour mode keeps every value shown.
    const row rows[] = {
        {"EGA pixel keeps the low four bits", EGA, EGALO, PIXEL, 28, 12},
        {"EGA pixel 15", EGA, EGALO, PIXEL, 15, 15},
        {"CGA pixel keeps the low two bits", CGA, CGAC1, PIXEL, 6, 2},
        {"VGA256 pixel", DETECT, 0, PIXEL, 200, 200},
        {"CGA draws colour 15 as 3", CGA, CGAC1, OUTLINE, 15, 3},
        {"CGA draws colour 2 as itself", CGA, CGAC1, OUTLINE, 2, 2},
        {"CGA draws colour 4 as 3", CGA, CGAC1, OUTLINE, 4, 3},
        {"EGA draws colour 20 as 15", EGA, EGALO, OUTLINE, 20, 15},
        {"VGA256 outline 28", DETECT, 0, OUTLINE, 28, 28},
        {"CGA fills 9 as 3", CGA, CGAC1, BAR, 9, 3},
        {"EGA fills 13", EGA, EGALO, BAR, 13, 13},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        reset_graphics();
        ASSERT_EQ(enter(r.driver, r.mode), grOk);
        switch (r.op) {
            case PIXEL:
                putpixel(10, 10, r.color);
                break;
            case OUTLINE:
                setcolor(r.color);
                // getcolor already reports the clamped colour, before anything is drawn.
                EXPECT_EQ(getcolor(), r.shown);
                rectangle(10, 10, 12, 12);
                break;
            case BAR:
                setfillstyle(SOLID_FILL, r.color);
                bar(10, 10, 12, 12);
                break;
        }
        // Each op covers (10, 10), so that pixel shows the colour as the mode stored it.
        EXPECT_EQ(getpixel(10, 10), static_cast<unsigned>(r.shown));
    }
}

// Every pixel of a window around a box, against what should be there.
template <typename F>
void expect_pixels(int x0, int y0, int x1, int y1, F want) {
    // ASSERT rather than EXPECT, so the first wrong pixel stops the scan instead of flooding the
    // log with one failure per pixel.
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            ASSERT_EQ(getpixel(x, y), static_cast<unsigned>(want(x, y))) << "at " << x << "," << y;
        }
    }
}

TEST_F(GraphicsDrawing, BarFillsItsEdgesAndRectangleOutlinesThem) {
    ASSERT_EQ(enter(CGA, CGAC1), grOk);
    setfillstyle(SOLID_FILL, 2);
    bar(15, 25, 10, 20);  // corners in either order
    // The bar spans 10..15 by 20..25 inclusive, so both of the given corners are filled.
    expect_pixels(5, 15, 20, 30,
                  [](int x, int y) { return x >= 10 && x <= 15 && y >= 20 && y <= 25 ? 2 : 0; });

    setcolor(1);
    // The outline is one pixel wide, on x = 30, x = 35, y = 40 and y = 44, with the inside left at
    // 0.
    rectangle(30, 40, 35, 44);
    expect_pixels(25, 35, 40, 50, [](int x, int y) {
        bool inside = x >= 30 && x <= 35 && y >= 40 && y <= 44;
        bool edge = x == 30 || x == 35 || y == 40 || y == 44;
        return inside && edge ? 1 : 0;
    });

    // The status line erases with a solid colour-0 fill; an empty fill erases too.
    setfillstyle(SOLID_FILL, 0);
    // The solid colour-0 bar covers x 30..32 and the empty fill x 33..35; together they span the
    // whole rectangle, so none of its outline is left.
    bar(30, 40, 32, 44);
    setfillstyle(EMPTY_FILL, 3);
    bar(33, 40, 35, 44);
    expect_pixels(25, 35, 40, 50, [](int, int) { return 0; });

    cleardevice();
    // find_ink reports the inked pixels; after cleardevice there are none.
    EXPECT_TRUE(testing::find_ink().empty());
}

TEST_F(GraphicsDrawing, ImagesComeBackExactlyWhereTheyArePut) {
    ASSERT_EQ(enter(DETECT, 0), grOk);
    // Colours run from 1 to 255 and never reach 0, so a pixel left blank is told apart from one
    // that was copied. For example, (3, 4) gives (51 + 124) % 255 + 1 = 176.
    auto colour = [](int x, int y) { return (x * 17 + y * 31) % 255 + 1; };
    for (int y = 4; y <= 8; ++y)
        for (int x = 3; x <= 9; ++x) putpixel(x, y, colour(x, y));

    unsigned size = imagesize(3, 4, 9, 8);
    ASSERT_GT(size, 0u);
    // Sixteen extra bytes of 0xAB after imagesize's count catch any write past it.
    std::vector<unsigned char> image(size + 16, 0xAB);
    getimage(3, 4, 9, 8, image.data());
    for (unsigned i = size; i < image.size(); ++i)
        ASSERT_EQ(image[i], 0xAB) << "getimage wrote past imagesize";

    cleardevice();
    putimage(100, 50, image.data(), COPY_PUT);
    expect_pixels(95, 45, 115, 60, [&](int x, int y) {
        bool in = x >= 100 && x <= 106 && y >= 50 && y <= 54;
        // The image's corner moves from (3, 4) to (100, 50), so each screen pixel shows the colour
        // of (x - 97, y - 46). At (100, 50) that is colour(3, 4).
        return in ? colour(x - 97, y - 46) : 0;
    });

    // Copying replaces what was there, colour 0 included.
    setfillstyle(SOLID_FILL, 5);
    bar(0, 0, getmaxx(), getmaxy());
    // A 2 by 2 image taken from a cleared screen holds only colour 0.
    std::vector<unsigned char> blank(imagesize(0, 0, 1, 1));
    cleardevice();
    getimage(0, 0, 1, 1, blank.data());  // all colour 0
    // The screen is filled with 5 again, so COPY_PUT must write its zeros over it, leaving a 2 by
    // 2 hole at (10, 10) to (11, 11).
    bar(0, 0, getmaxx(), getmaxy());
    putimage(10, 10, blank.data(), COPY_PUT);
    expect_pixels(9, 9, 12, 12,
                  [](int x, int y) { return x >= 10 && x <= 11 && y >= 10 && y <= 11 ? 0 : 5; });
}

TEST_F(GraphicsDrawing, PutimageModesCombineTheImageWithTheScreen) {
    ASSERT_EQ(enter(EGA, EGALO), grOk);
    // One pixel of colour 1010 put on a screen of 0110, in a 16-colour mode.
    putpixel(0, 0, 10);
    // A one-pixel image holding colour 10, that is 1010.
    std::vector<unsigned char> image(imagesize(0, 0, 0, 0));
    getimage(0, 0, 0, 0, image.data());
    const struct {
        const char* name;
        int op;
        unsigned want;
    } cases[] = {
        {"COPY_PUT", COPY_PUT, 0b1010}, {"XOR_PUT", XOR_PUT, 0b1100}, {"OR_PUT", OR_PUT, 0b1110},
        {"AND_PUT", AND_PUT, 0b0010},   {"NOT_PUT", NOT_PUT, 0b0101},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The target is repainted to 0110 before each case, so every op meets the same screen; the
        // 0101 expected for NOT_PUT is the image's 1010 inverted.
        putpixel(20, 20, 0b0110);
        putimage(20, 20, image.data(), c.op);
        EXPECT_EQ(getpixel(20, 20), c.want);
    }
}

TEST_F(GraphicsDrawing, NothingIsDrawnOffTheScreenWhateverTheCoordinates) {
    ASSERT_EQ(enter(CGA, CGAC1), grOk);
    // Every operation at and beyond each edge: only the part on the screen shows.
    putpixel(-1, 0, 3);
    putpixel(320, 0, 3);
    putpixel(0, 200, 3);
    putpixel(INT_MIN, INT_MAX, 3);
    setcolor(3);
    // Every edge of this rectangle lies at INT_MIN or INT_MAX, outside the screen, so nothing
    // shows even though it encloses the whole screen.
    rectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    // x runs from -5 to -1, wholly left of column 0.
    rectangle(-5, -5, -1, 300);
    setfillstyle(SOLID_FILL, 3);
    // This bar starts at y 210, below the last row 199; the next one starts beyond the last
    // column.
    bar(-40, 210, 400, INT_MAX);
    bar(INT_MAX - 1, 0, INT_MAX, 10);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 10);
    // Scale-10 text starting far off screen must clip away whole, as must text at INT_MIN.
    outtextxy(INT_MAX - 5, INT_MIN + 5, "off");
    outtextxy(INT_MIN, 100, "off");
    EXPECT_TRUE(testing::find_ink().empty());

    // The corners: a bar and an image half over each edge keep their on-screen part.
    bar(-10, -10, 1, 1);
    bar(318, 198, 1000, 1000);
    expect_pixels(0, 0, 3, 3, [](int x, int y) { return x <= 1 && y <= 1 ? 3 : 0; });
    expect_pixels(316, 196, 319, 199, [](int x, int y) { return x >= 318 && y >= 198 ? 3 : 0; });
    // Two 2 by 2 corners, (0..1, 0..1) and (318..319, 198..199), make 8 pixels in all.
    EXPECT_EQ(testing::find_ink().count, 8);

    std::vector<unsigned char> image(imagesize(0, 0, 3, 3));
    // The 4 by 4 image covers screen (-2..1, -2..1), so its lower-right 2 by 2 holds colour 3 and
    // the rest is 0.
    getimage(-2, -2, 1, 1, image.data());  // off-screen parts read as colour 0
    cleardevice();
    // At (317, 197) the image's inked part would cover 319..320 by 199..200; only (319, 199) is on
    // the screen.
    putimage(317, 197, image.data(), COPY_PUT);
    // At (-3, -3) the inked part covers -1..0 each way, leaving only (0, 0).
    putimage(-3, -3, image.data(), COPY_PUT);
    putimage(INT_MAX - 1, INT_MIN, image.data(), COPY_PUT);
    expect_pixels(315, 195, 319, 199, [](int x, int y) { return x >= 319 && y >= 199 ? 3 : 0; });
    expect_pixels(0, 0, 3, 3, [](int x, int y) { return x == 0 && y == 0 ? 3 : 0; });
    // The two corner pixels; the image put near INT_MAX and INT_MIN adds none.
    EXPECT_EQ(testing::find_ink().count, 2);
}

TEST_F(GraphicsDrawing, WaitsShowThePictureOncePerChange) {
    ASSERT_EQ(enter(EGA, EGALO), grOk);
    auto& m = session.machine;
    // The first wait after entering a mode presents it.
    delay(10);
    EXPECT_EQ(m.presents(), 1) << "a new mode is shown at the first wait";
    delay(10);
    // kbhit is a wait too; like delay, it presents only when the picture changed.
    kbhit();
    EXPECT_EQ(m.presents(), 1) << "an unchanged picture is not shown again";

    putpixel(5, 6, 12);
    EXPECT_EQ(m.presents(), 1) << "drawing alone shows nothing";
    kbhit();
    EXPECT_EQ(m.presents(), 2);
    EXPECT_EQ(m.last_picture().index(5, 6), 12);

    putpixel(5, 6, 12);  // the same colour again changes nothing
    setfillstyle(SOLID_FILL, 0);
    bar(100, 100, 120, 120);  // nor does blank on blank
    delay(10);
    EXPECT_EQ(m.presents(), 2);

    closegraph();
    delay(10);
    EXPECT_EQ(m.presents(), 2) << "nothing is shown after closegraph";
}

// The host is told which rows changed since the picture before, and copies only those: a
// change left out of them would stay off its screen.
TEST_F(GraphicsDrawing, EveryChangeIsInTheRowsTheHostIsTold) {
    // A headless machine that records each frame's changed rows and then hands the frame on, so
    // last_picture still works.
    struct telling_machine : host::headless {
        int y0 = -1, y1 = -1;
        void present(const zarpel::host::frame& f) override {
            y0 = f.changed_y0;
            y1 = f.changed_y1;
            headless::present(f);
        }
    } m;
    // The test's machine replaces the installed host until the end, when the previous one is put
    // back.
    host::host* const previous = host::install(&m);
    ASSERT_EQ(enter(EGA, EGAHI), grOk);
    kbhit();
    EXPECT_EQ(m.y0, 0);
    // changed_y1 is one past the last changed row, so a fresh 350-row mode reports 0 to 350.
    EXPECT_EQ(m.y1, 350) << "a new mode: every row";
    // Changes on rows 6 and 9 should give 6 to 10, whatever their columns.
    putpixel(5, 6, 12);
    putpixel(600, 9, 3);
    kbhit();
    EXPECT_EQ(m.y0, 6);
    EXPECT_EQ(m.y1, 10) << "from the highest change to just below the lowest";

    // Every kind of drawing, in modes of each size, against the picture as it is drawn.
    std::uint32_t seed = 12345;
    // A fixed linear congruential sequence makes every run identical. next(n) drops the low eight
    // bits of the seed and returns a value from 0 to n-1.
    auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
    };
    const int modes[][2] = {{CGA, CGAC1}, {EGA, EGAHI}, {VGA, VGAHI}, {VGA, VGAHI}};
    std::vector<unsigned char> image(imagesize(0, 0, 40, 30));
    for (const auto& mode : modes) {
        closegraph();
        ASSERT_EQ(enter(mode[0], mode[1]), grOk);
        for (int step = 0; step < 300; ++step) {
            // next(getmaxx() + 40) - 20 gives -20..getmaxx() + 19, e.g. -20..338 in CGAC1, so
            // drawing clipped at each edge is covered too.
            const int x = next(getmaxx() + 40) - 20;
            const int y = next(getmaxy() + 40) - 20;
            setcolor(next(16));
            setfillstyle(SOLID_FILL, next(16));
            switch (next(7)) {
                case 0:
                    putpixel(x, y, next(16));
                    break;
                case 1:
                    bar(x, y, x + next(60), y + next(60));
                    break;
                case 2:
                    rectangle(x, y, x + next(200), y + next(200));
                    break;
                case 3:
                    settextstyle(next(2) == 0 ? DEFAULT_FONT : SMALL_FONT, next(2), 1 + next(4));
                    outtextxy(x, y, "Zz 90");
                    break;
                case 4:
                    // The source corner is masked to 0..255, so the 41 by 31 image comes from near
                    // the top left and can run past the bottom of a 200-row mode.
                    getimage(x & 0xFF, y & 0xFF, (x & 0xFF) + 40, (y & 0xFF) + 30, image.data());
                    putimage(x, y, image.data(), next(5));
                    break;
                case 5:
                    if (next(10) == 0) cleardevice();
                    break;
                default:
                    kbhit();  // shown in the middle of a run of drawings
                    break;
            }
            // A random extra wait varies how many changes gather into one frame.
            if (next(3) == 0) kbhit();
            // Read before kbhit presents; the host's picture after that wait must equal this
            // framebuffer pixel for pixel.
            const framebuffer_view drawn = current_framebuffer();
            kbhit();
            const host::picture& shown = m.last_picture();
            ASSERT_EQ(shown.pixels.size(), std::size_t(drawn.width) * drawn.height);
            ASSERT_TRUE(std::equal(shown.pixels.begin(), shown.pixels.end(), drawn.pixels))
                << "mode " << mode[0] << ", step " << step;
        }
    }
    closegraph();
    host::install(previous);
}

TEST_F(GraphicsDrawing, ImagesFromAnotherModeShowInTheColoursOfThisOne) {
    // An image's colour numbers are cut to the mode's as putpixel cuts them.
    ASSERT_EQ(enter(CGA, CGAC1), grOk);
    std::vector<unsigned char> image(imagesize(0, 0, 0, 0));
    getimage(0, 0, 0, 0, image.data());
    // The last byte is taken to hold the one pixel. 0xFE is 11111110, whose low two bits, 10, give
    // colour 2 in CGA.
    image.back() = 0xFE;
    putimage(7, 7, image.data(), COPY_PUT);
    EXPECT_EQ(getpixel(7, 7), 2u);
}

// The default palettes, as the host receives them, written as the 6-bit levels of the VGA's
// colour registers; the CGA row pins the conversion to 8 bits with literal values.
std::uint32_t dac(int r, int g, int b) {
    // Scales a 6-bit level 0..63 to 8 bits with rounding: 42 gives (10710 + 31) / 63 = 170, 0xAA,
    // and 21 gives 85, 0x55. So the CGA row's 0x55FFFF equals dac(21, 63, 63).
    auto c = [](int v) { return static_cast<std::uint32_t>((v * 255 + 31) / 63); };
    return c(r) << 16 | c(g) << 8 | c(b);
}

using GraphicsPalettes = graphics_fixture;

TEST_F(GraphicsPalettes, ModesShowTheirDefaultColours) {
    struct entry {
        int index;
        std::uint32_t rgb;
    };
    struct row {
        const char* name;
        int driver, mode;
        std::vector<entry> entries;
    };
    const std::vector<entry> ega = {
        {0, dac(0, 0, 0)},     {1, dac(0, 0, 42)},    {2, dac(0, 42, 0)},    {3, dac(0, 42, 42)},
        {4, dac(42, 0, 0)},    {5, dac(42, 0, 42)},   {6, dac(42, 21, 0)},   {7, dac(42, 42, 42)},
        {8, dac(21, 21, 21)},  {9, dac(21, 21, 63)},  {10, dac(21, 63, 21)}, {11, dac(21, 63, 63)},
        {12, dac(63, 21, 21)}, {13, dac(63, 21, 63)}, {14, dac(63, 63, 21)}, {15, dac(63, 63, 63)},
    };
    // The 256-colour palette starts with the sixteen EGA colours and continues with the entries
    // below.
    std::vector<entry> vga256 = ega;
    const std::vector<entry> more = {
        // Greys.
        {16, 0x000000},
        {17, dac(5, 5, 5)},
        {23, dac(24, 24, 24)},
        {28, dac(45, 45, 45)},
        {31, 0xFFFFFF},
        // Block 0 (0, 16, 31, 47, 63): blue, violet, red, orange, green, cyan, sky.
        {32, dac(0, 0, 63)},
        {34, dac(31, 0, 63)},
        {40, dac(63, 0, 0)},
        {42, dac(63, 31, 0)},
        {48, dac(0, 63, 0)},
        {52, dac(0, 63, 63)},
        {55, dac(0, 16, 63)},
        // Block 1 (31, 39, 47, 55, 63).
        {56, dac(31, 31, 63)},
        {67, dac(63, 55, 31)},
        {79, dac(31, 39, 63)},
        // Block 2 (45, 49, 54, 58, 63).
        {80, dac(45, 45, 63)},
        {93, dac(58, 63, 45)},
        // Block 3 (0, 7, 14, 21, 28).
        {104, dac(0, 0, 28)},
        {117, dac(21, 28, 0)},
        {127, dac(0, 7, 28)},
        // Block 4 (14, 17, 21, 24, 28).
        {128, dac(14, 14, 28)},
        {137, dac(28, 17, 14)},
        // Block 5 (20, 22, 24, 26, 28).
        {152, dac(20, 20, 28)},
        {175, dac(20, 22, 28)},
        // Block 6 (0, 4, 8, 12, 16).
        {176, dac(0, 0, 16)},
        {186, dac(16, 8, 0)},
        // Block 7 (8, 10, 12, 14, 16).
        {200, dac(8, 8, 16)},
        {213, dac(14, 16, 8)},
        // Block 8 (11, 12, 13, 15, 16).
        {224, dac(11, 11, 16)},
        {240, dac(11, 16, 11)},
        {247, dac(11, 12, 16)},
        // The last eight are black.
        {248, 0},
        {255, 0},
    };
    vga256.insert(vga256.end(), more.begin(), more.end());
    const row rows[] = {
        {"CGA palette 1", CGA, CGAC1, {{0, 0x000000}, {1, 0x55FFFF}, {2, 0xFF55FF}, {3, 0xFFFFFF}}},
        {"EGA", EGA, EGALO, ega},
        {"256 colours", DETECT, 0, vga256},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        reset_graphics();
        ASSERT_EQ(enter(r.driver, r.mode), grOk);
        // The wait sends the picture, with its palette, to the host.
        delay(1);
        const auto& pal = session.machine.last_picture().palette;
        for (const entry& e : r.entries) {
            // An index past the palette's end fails the row instead of reading out of range.
            ASSERT_LT(static_cast<std::size_t>(e.index), pal.size());
            EXPECT_EQ(pal[static_cast<std::size_t>(e.index)], e.rgb) << "entry " << e.index;
        }
    }
}

}  // namespace
}  // namespace zarpel
