#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "screens/fixture_maze.h"
#include "screens/screens_fixture.h"
#include "screens/tiles_data.h"

namespace zarpel {
namespace {

using testing::screens_fixture;

enum class seen { other, title, playfield, high_scores, legend };

const char* name_of(seen s) {
    switch (s) {
        case seen::title:
            return "title";
        case seen::playfield:
            return "playfield";
        case seen::high_scores:
            return "high scores";
        case seen::legend:
            return "legend";
        default:
            return "other";
    }
}

struct sighting {
    std::uint64_t at_ms;
    seen what;
    int level;  // the worm's level when it was first seen
};

// What the screen shows, told from a few pixels that only that screen has.
seen classify() {
    if (getmaxx() <= 0) return seen::other;
    const unsigned top = unsigned(getmaxcolor());
    bool status = false;
    for (int y = 0; y <= 10 && !status; ++y)
        for (int x = 4; x <= 35 && !status; ++x) status = getpixel(x, y) == 2;
    if (status) return seen::playfield;
    const unsigned frame = std::min(unsigned(color_frame), top);
    if (getpixel(center_x - 60, 97) == frame && getpixel(center_x + 60, 113) == frame &&
        getpixel(center_x, 97) == frame)
        return seen::title;
    // The legend's last row: the extra-time tile at column 13, row 16.
    const tile_set& set = gfx_driver == 1 ? cga_tiles : gfx_driver == 3 ? ega_tiles : vga256_tiles;
    const int wide = cell_width / 8, left = 13 * cell_width + 4, tile_top = 16 * 8 + 14;
    bool legend = true;
    for (int y = 0; y < 8 && legend; ++y)
        for (int x = 0; x < cell_width && legend; ++x)
            legend = getpixel(left + x, tile_top + y) ==
                     (set[std::size_t(8 * 64 + y * 8 + x / wide)] & top);
    if (legend) return seen::legend;
    // The heading over the rows of the table, the lowest row in the dim colour.
    const unsigned text = std::min(unsigned(color_text), top);
    const unsigned dim = std::min(unsigned(color_dim), top);
    bool heading = false, lowest_row = false;
    for (int y = 30; y <= 60 && !heading; ++y)
        for (int x = 0; x <= getmaxx() && !heading; ++x) heading = getpixel(x, y) == text;
    for (int y = center_y + 46; y <= center_y + 53 && !lowest_row; ++y)
        for (int x = center_x - 30; x <= center_x + 30 && !lowest_row; ++x)
            lowest_row = getpixel(x, y) == dim;
    return heading && lowest_row ? seen::high_scores : seen::other;
}

std::vector<sighting> g_timeline;

void watch() {
    present_framebuffer();
    const seen now = classify();
    if (g_timeline.empty() || g_timeline.back().what != now)
        g_timeline.push_back({host::current().now_us() / 1000, now, worm.level});
}

// The screens in the order they came, each run of one screen once (a change of level
// redraws the playfield).
std::vector<seen> screens_shown() {
    std::vector<seen> v;
    for (const sighting& s : g_timeline)
        if (s.what != seen::other && (v.empty() || v.back() != s.what)) v.push_back(s.what);
    return v;
}

std::string describe(const std::vector<seen>& v) {
    std::string s;
    for (seen x : v) s += std::string(name_of(x)) + " ";
    return s;
}

struct key {
    std::uint64_t at_ms;
    int ascii;
    int scan;
};

// The program from the menu on: the fixture maze in a fresh directory, a mode entered as
// start-up does, the screens set up, and a script of keys.
struct Menu : screens_fixture {
    testing::temp_workdir dir;
    void SetUp() override {
        testing::write_fixture_maze_file();
        ASSERT_FALSE(HasFatalFailure());
        testing::enter_mode(testing::VGA256_MODE);
        ASSERT_FALSE(HasFatalFailure());
        g_timeline.clear();
        set_idle_hook(watch);
        // Whole games run in virtual time; a script that runs dry ends the test.
        session.machine.set_time_limit_ms(600'000);
    }
    // Keys at times counted from now.
    void press(const std::vector<key>& keys) {
        const std::uint64_t now = host::current().now_us() / 1000;
        for (const key& k : keys)
            session.machine.press(now + k.at_ms, static_cast<std::uint8_t>(k.ascii),
                                  static_cast<std::uint8_t>(k.scan));
    }
    // The first tone of the music that starts when a title screen appears.
    std::vector<std::uint32_t> first_title_notes() const {
        std::vector<std::uint32_t> notes;
        for (const sighting& s : g_timeline) {
            if (s.what != seen::title) continue;
            for (const auto& c : session.machine.speaker_log())
                if (c.at_us >= s.at_ms * 1000 && c.hz != 0) {
                    notes.push_back(c.hz);
                    break;
                }
        }
        return notes;
    }
};

constexpr std::uint32_t TITLE_FIRST_NOTE = 261;  // C, octave 3
constexpr std::uint32_t FINAL_FIRST_NOTE = 392;  // G, octave 3

TEST_F(Menu, QuitKeysEndTheMenuWithoutAGame) {
    struct row {
        const char* name;
        std::vector<key> keys;
        bool music_played;
    };
    const row rows[] = {
        {"q", {{0, 'q', 0}}, false},
        {"Q", {{0, 'Q', 0}}, false},
        {"page down counts by its scan code", {{0, 0, 81}}, false},
        {"P then Q before the menu reads: Q counts", {{0, 'P', 0}, {0, 'Q', 0}}, false},
        {"Q during the title tune cuts it short", {{5000, 'Q', 0}}, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        reset_game();
        reset_sound();
        g_timeline.clear();
        session.machine.clear_speaker_log();
        press(r.keys);
        const std::uint64_t start = host::current().now_us() / 1000;
        run_main_menu();
        const std::uint64_t lasted = host::current().now_us() / 1000 - start;
        EXPECT_EQ(describe(screens_shown()), "title ");
        EXPECT_EQ(title_dirty, 0);
        const auto& log = session.machine.speaker_log();
        if (r.music_played) {
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log.front().hz, TITLE_FIRST_NOTE);
            EXPECT_EQ(log.back().hz, 0u);
            // Ended after the note or rest that was under way.
            EXPECT_GE(lasted, 5000u);
            EXPECT_LT(lasted, 5500u);
        } else {
            EXPECT_TRUE(log.empty());
            EXPECT_EQ(lasted, 0u);
        }
    }
}

TEST_F(Menu, GameKeysStartAPlayOrADemoGame) {
    enum kind { PLAY, DEMO };
    struct row {
        const char* name;
        key start;
        kind game;
    };
    const row rows[] = {
        {"p", {100, 'p', 0}, PLAY}, {"P", {100, 'P', 0}, PLAY}, {"down arrow", {100, 0, 80}, PLAY},
        {"d", {100, 'd', 0}, DEMO}, {"D", {100, 'D', 0}, DEMO}, {"F10", {100, 0, 68}, DEMO},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        reset_game();
        reset_sound();
        for (auto& s : high_scores) s = 0;
        g_timeline.clear();
        // The game takes the first Q and ends; the menu takes the second.
        press({r.start, {3000, 'q', 0}, {3000, 'q', 0}});
        run_main_menu();
        const std::string end = r.game == PLAY ? "high scores " : "legend ";
        EXPECT_EQ(describe(screens_shown()), "title playfield " + end + "title ");
        EXPECT_EQ(demo_mode, 0);
        EXPECT_EQ(session.machine.keys_left(), 0u);
        if (r.game == PLAY) {
            // The first game of the run always enters the table, at the top.
            EXPECT_EQ(high_scores[5], worm.score);
            EXPECT_EQ(worm.lives, 0);
        }
    }
}

TEST_F(Menu, NoKeyStartsADemoWhenTheTitleTuneEnds) {
    press({{30000, 'q', 0}, {30000, 'q', 0}});
    run_main_menu();
    ASSERT_EQ(describe(screens_shown()), "title playfield legend title ");
    // The demo starts the moment the tune's 20974 ms are over.
    const auto playfield =
        std::find_if(g_timeline.begin(), g_timeline.end(),
                     [](const sighting& s) { return s.what == seen::playfield; });
    EXPECT_EQ(playfield->at_ms, 20974u);
    // The legend stands for 6.25 seconds before the title comes back.
    const auto legend = std::find_if(g_timeline.begin(), g_timeline.end(),
                                     [](const sighting& s) { return s.what == seen::legend; });
    const auto back = std::find_if(legend, g_timeline.end(),
                                   [](const sighting& s) { return s.what == seen::title; });
    ASSERT_NE(back, g_timeline.end());
    // The legend is recognised once its last tile is painted, 6 x 750 ms after it began.
    EXPECT_EQ(back->at_ms - legend->at_ms, 1750u);
}

TEST_F(Menu, MusicKeyStopsTheTuneAndTheDemoFollowsAfterTwoSeconds) {
    struct row {
        const char* name;
        std::vector<key> keys;
    };
    // P and at once Right: the menu reads both and the last byte, Right's scan code 77, is
    // M. Played by hand this looked like a worm stuck and invisible on level 2.
    const row rows[] = {
        {"m", {{1000, 'm', 0}}},
        {"P then at once the right arrow", {{1000, 'p', 0}, {1000, 0, 77}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        reset_game();
        reset_sound();
        g_timeline.clear();
        session.machine.clear_speaker_log();
        const std::uint64_t start = host::current().now_us() / 1000;
        // The keys during the tune; then nothing until the demo, whose first tick takes the
        // first Q.
        std::vector<key> keys = r.keys;
        keys.push_back({1500, 'q', 0});
        keys.push_back({1500, 'q', 0});
        press(keys);
        run_main_menu();
        EXPECT_EQ(sound_on, 0);
        EXPECT_EQ(demo_mode, 0);
        ASSERT_EQ(describe(screens_shown()), "title playfield legend title ");
        const auto& log = session.machine.speaker_log();
        ASSERT_FALSE(log.empty());
        // The tune stopped at the end of the note or rest under way at 1000 ms; the menu
        // then waits 2 seconds in silence before the demo's playfield.
        std::uint64_t tune_end = 0;
        for (const auto& c : log)
            if (c.at_us <= (start + 1500) * 1000) tune_end = c.at_us / 1000;
        EXPECT_GE(tune_end, start + 1000);
        const auto playfield =
            std::find_if(g_timeline.begin(), g_timeline.end(),
                         [](const sighting& s) { return s.what == seen::playfield; });
        ASSERT_NE(playfield, g_timeline.end());
        EXPECT_EQ(playfield->at_ms, tune_end + 2000);
        for (const auto& c : log) {
            if (c.at_us > tune_end * 1000) {
                EXPECT_GE(c.at_us / 1000, playfield->at_ms + 750) << "sound before the demo";
            }
        }
    }
}

TEST_F(Menu, AGameEndedOnTheLastLevelBringsTheFinale) {
    // A play game left alone walks down to the last level; Q ends it there. The next game
    // ends higher up, and the usual title tune comes back.
    press({{100, 'p', 0}, {20000, 'q', 0}, {40000, 'p', 0}, {42000, 'q', 0}, {60000, 'q', 0}});
    run_main_menu();
    ASSERT_EQ(describe(screens_shown()),
              "title playfield high scores title playfield high scores title ");
    std::vector<int> end_levels;
    for (const sighting& s : g_timeline)
        if (s.what == seen::high_scores) end_levels.push_back(s.level);
    ASSERT_EQ(end_levels.size(), 2u);
    EXPECT_EQ(end_levels[0], 10);
    EXPECT_LT(end_levels[1], 10);
    EXPECT_EQ(first_title_notes(),
              (std::vector<std::uint32_t>{TITLE_FIRST_NOTE, FINAL_FIRST_NOTE, TITLE_FIRST_NOTE}));
    EXPECT_EQ(tempo, 120);
}

}  // namespace
}  // namespace zarpel
