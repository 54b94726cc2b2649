// The four screens in each mode compared pixel for pixel with reference pictures in
// tests/screens/golden/. To draw the references afresh after a deliberate change, run the
// tests with ZARPEL_UPDATE_GOLDEN=1 and look at the new pictures before committing them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "screens/fixture_maze.h"
#include "screens/screens_fixture.h"
#include "support/png_read.h"

namespace zarpel {
namespace {

using testing::GAME_MODES;
using testing::screens_fixture;
using testing::video_mode;

// True only when ZARPEL_UPDATE_GOLDEN is exactly "1"; any other value, such as "true", still
// compares against the references.
bool updating() {
    const char* v = std::getenv("ZARPEL_UPDATE_GOLDEN");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

std::string golden_path(const std::string& name) {
    return std::string(ZARPEL_GOLDEN_DIR) + "/" + name + ".png";
}

struct Golden : screens_fixture {
    // The picture on the screen now against its reference.
    void expect_matches(const std::string& name) {
        // The framebuffer is presented first so that last_picture holds what was just drawn rather
        // than an earlier frame.
        present_framebuffer();
        const host::picture& pic = session.machine.last_picture();
        // A width other than getmaxx() + 1 means the mode was not entered as expected, so
        // comparing or writing a reference would be meaningless.
        ASSERT_EQ(pic.width, getmaxx() + 1);
        if (updating()) {
            ASSERT_TRUE(session.machine.write_png(golden_path(name)));
            return;
        }
        testing::rgb_image want;
        ASSERT_TRUE(testing::read_png(golden_path(name), want))
            << "no reference " << golden_path(name);
        ASSERT_EQ(want.width, pic.width);
        ASSERT_EQ(want.height, pic.height);
        int differ = 0, first_x = -1, first_y = -1;
        for (int y = 0; y < pic.height; ++y)
            for (int x = 0; x < pic.width; ++x)
                if ((pic.rgb(x, y) & 0xFFFFFFu) != want.at(x, y)) {
                    // The post-increment makes this true only for the first mismatch, so the
                    // report names the first differing pixel in row order.
                    if (differ++ == 0) first_x = x, first_y = y;
                }
        if (differ != 0) {
            // The differing picture goes into the build directory rather than the golden folder.
            // ADD_FAILURE does not stop the test, so the remaining modes are still checked.
            const std::string actual = testing::build_dir() + "/" + name + ".actual.png";
            session.machine.write_png(actual);
            ADD_FAILURE() << name << ": " << differ << " pixels differ, the first at (" << first_x
                          << ", " << first_y << "); this run's picture is " << actual;
        }
    }
};

TEST_F(Golden, TitleScreen) {
    for (const video_mode& m : GAME_MODES) {
        SCOPED_TRACE(m.name);
        testing::enter_mode(m);
        // A fatal failure inside enter_mode only leaves that helper, so it is checked here before
        // anything is drawn.
        ASSERT_FALSE(HasFatalFailure());
        cleardevice();
        draw_title_screen();
        expect_matches(std::string("title_") + m.name);
    }
}

TEST_F(Golden, PlayfieldWithAWorm) {
    const auto levels = testing::fixture_levels();
    for (const video_mode& m : GAME_MODES) {
        SCOPED_TRACE(m.name);
        testing::enter_mode(m);
        ASSERT_FALSE(HasFatalFailure());
        // Level 0 of the fixture holds walls, items and transporters, so the playfield shows every
        // tile kind around the worm.
        std::memcpy(maze_table, levels.data(), sizeof maze_table);
        worm = worm_state{};
        worm.level = 0;
        worm.lives = 3;
        worm.length = 5;
        worm.score = 1250;
        worm.time_left = 87;
        cleardevice();
        // The worm is placed at (20, 14) and then advanced seven cells, so its picture includes a
        // bend.
        place_worm(worm, 20, 14, DIR_RIGHT);
        draw_playfield(worm);
        // Right, then down and left round a corner, as the rules move it.
        for (auto [col, row] :
             {std::pair{21, 14}, {22, 14}, {23, 14}, {24, 14}, {24, 15}, {24, 16}, {23, 16}})
            advance_worm(worm, col, row);
        refresh_counters(worm);
        // The time, as the countdown draws it.
        char text[8];
        // No fill or text style is set here; the bar and text use the state that draw_playfield
        // and refresh_counters leave in force.
        bar(150, 1, 180, 10);
        outtextxy(150, 0, itoa(worm.time_left, text, 10));
        expect_matches(std::string("playfield_") + m.name);
    }
}

TEST_F(Golden, HighScoresAfterANewEntry) {
    for (const video_mode& m : GAME_MODES) {
        SCOPED_TRACE(m.name);
        testing::enter_mode(m);
        ASSERT_FALSE(HasFatalFailure());
        // The score of 3000 falls between 2600 and 5100, so the table shows a new entry below the
        // top score.
        const std::uint16_t table[6] = {0, 150, 400, 1250, 2600, 5100};
        std::memcpy(high_scores, table, sizeof table);
        worm.score = 3000;
        show_high_scores(worm);
        expect_matches(std::string("high_scores_") + m.name);
    }
}

TEST_F(Golden, ItemLegend) {
    for (const video_mode& m : GAME_MODES) {
        SCOPED_TRACE(m.name);
        testing::enter_mode(m);
        ASSERT_FALSE(HasFatalFailure());
        show_item_legend();
        expect_matches(std::string("legend_") + m.name);
    }
}

}  // namespace
}  // namespace zarpel
