// The program from its entry point on the headless machine: the command line, start-up in
// each video mode, the closing notice, and the window closed at any moment.
#include "shell/shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "game/maze_format.h"
#include "game/world.h"
#include "platform/dos.h"
#include "platform/graphics.h"
#include "platform/hosts/headless/headless_host.h"
#include "screens/screens.h"
#include "sound/sound.h"

namespace zarpel {
namespace {

namespace fs = std::filesystem;

// A headless machine whose window is closed at a given moment: from then on every wait and
// every look at the keyboard throws, as the desktop host's do.
class closable_machine : public host::headless {
  public:
    std::uint64_t close_at_us = std::numeric_limits<std::uint64_t>::max();

    void wait_until(std::uint64_t deadline_us) override {
        if (now_us() >= close_at_us) throw zarpel::host::quit_requested{};
        if (deadline_us == std::numeric_limits<std::uint64_t>::max() && keys_left() == 0) {
            headless::wait_until(close_at_us);  // nobody presses a key: the close comes first
        } else {
            headless::wait_until(std::min(deadline_us, close_at_us));
        }
        if (now_us() >= close_at_us) throw zarpel::host::quit_requested{};
    }
    bool poll_key(zarpel::host::key_event& out) override {
        if (now_us() >= close_at_us) throw zarpel::host::quit_requested{};
        return headless::poll_key(out);
    }
};

// The eleven levels as a closed box each, with a little food, scrambled as the game
// expects its maze file.
std::vector<std::uint8_t> box_maze_file() {
    std::vector<std::uint8_t> file(mazefile::FILE_SIZE, 0);
    for (int level = 0; level < mazefile::LEVELS; ++level) {
        std::uint8_t* rec = file.data() + mazefile::record_offset(level);
        rec[mazefile::START_COL_OFFSET] = 10;
        rec[mazefile::START_ROW_OFFSET] = 11;
        rec[mazefile::START_DIR_OFFSET] = DIR_RIGHT;
        const char name[] = "Box";
        std::copy(std::begin(name), std::end(name), rec + mazefile::NAME_OFFSET);
        for (int col = 0; col < mazefile::PLAY_COLS; ++col)
            for (int row = 0; row < mazefile::ROWS; ++row) {
                const bool border = col == 0 || col == 38 || row == 0 || row == 22;
                file[mazefile::cell_offset(level, col, row)] = border ? CELL_WALL : CELL_EMPTY;
            }
        file[mazefile::cell_offset(level, 20, 5)] = CELL_FOOD;
        file[mazefile::cell_offset(level, 30, 15)] = CELL_MEGA_FOOD;
    }
    mazefile::scramble_grids(file.data());
    return file;
}

// Runs the program with arguments as a command line would hand them over.
int run(std::vector<std::string> args) {
    args.insert(args.begin(), "ZARPEL.EXE");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return program_main(static_cast<int>(args.size()), argv.data());
}

std::string lines(std::initializer_list<const char*> list) {
    std::string s;
    for (const char* l : list) s += std::string(l) + "\n";
    return s;
}

// The closing notice's lines that are fixed; the others are ours to word.
const std::string NOTICE_TITLE = std::string(27, ' ') + "- Zarpel v1.30C - ";
const std::string NOTICE_RULE = std::string(21, ' ') + std::string(29, '-');
const std::string NOTICE_THANKS = std::string(19, ' ') + "Thanks for playing with ZARPEL!";

class Shell : public ::testing::Test {
  protected:
    closable_machine machine;
    fs::path old_dir;
    fs::path dir;

    void SetUp() override {
        reset_program();
        host::install(&machine);
        machine.set_time_limit_ms(120'000);  // a script gone wrong fails instead of running on
        old_dir = fs::current_path();
        dir = fs::temp_directory_path() /
              ("zarpel-shell-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    void TearDown() override {
        fs::current_path(old_dir);
        fs::remove_all(dir);
        host::install(nullptr);
        reset_graphics();
    }
    void write_maze_file() {
        auto bytes = box_maze_file();
        std::ofstream(dir / "WORMSCRN.DAT", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<std::string> console_lines() const {
        std::vector<std::string> out;
        std::string s = machine.console();
        std::size_t start = 0;
        for (std::size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1)
            out.push_back(s.substr(start, nl - start));
        if (start < s.size()) out.push_back(s.substr(start));
        return out;
    }
};

struct start_case {
    const char* name;
    std::vector<std::string> args;
    int adapter;
    int driver;
    int mode;
    int step;
    int sound;
};

void PrintTo(const start_case& c, std::ostream* os) {
    *os << c.name;
}

class CommandLine : public Shell, public ::testing::WithParamInterface<start_case> {};

TEST_P(CommandLine, SwitchesSetModeSpeedAndMusic) {
    const start_case& c = GetParam();
    machine.set_adapter(c.adapter);
    machine.press_char(0, 'Q');
    ASSERT_EQ(run(c.args), 0) << machine.console();
    EXPECT_EQ(gfx_driver, c.driver);
    EXPECT_EQ(gfx_mode, c.mode);
    EXPECT_EQ(step_delay, c.step);
    EXPECT_EQ(sound_on, c.sound);
    // The screen's measures are those of the mode obtained.
    EXPECT_EQ(max_x, c.driver == EGA ? 639 : 319);
    EXPECT_EQ(max_y, c.driver == EGA && c.mode == EGAHI ? 349 : 199);
    EXPECT_EQ(max_color, c.driver == EGA ? 15 : (c.driver == CGA ? 3 : 255));
    // The program showed its title before it quit, and left graphics mode at the end.
    EXPECT_GT(machine.presents(), 0);
    EXPECT_EQ(getmaxx(), -1);
    auto out = console_lines();
    ASSERT_EQ(out.size(), 23u) << machine.console();
    EXPECT_EQ(out.back(), NOTICE_THANKS);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, CommandLine,
    ::testing::Values(
        start_case{"a_word_autodetects", {"ZARPEL"}, VGA, 134, 0, 150, 1},
        start_case{"music_off_and_fast", {"/m", "/3"}, VGA, 134, 0, 100, 0},
        start_case{"later_video_switch_wins_vga", {"/c", "/v"}, VGA, 134, 0, 150, 1},
        start_case{"later_video_switch_wins_ega", {"/v", "/e"}, VGA, EGA, EGALO, 150, 1},
        start_case{"cga", {"/C"}, VGA, CGA, CGAC1, 150, 1},
        start_case{"only_the_letter_after_the_slash_counts", {"/CGA"}, VGA, CGA, CGAC1, 150, 1},
        start_case{"a_dash_is_ignored", {"-c"}, VGA, 134, 0, 150, 1},
        start_case{"slow", {"/1"}, VGA, 134, 0, 200, 1},
        start_case{"the_last_speed_wins", {"/3", "/2"}, VGA, 134, 0, 150, 1},
        start_case{"mcga_takes_the_256_colour_driver", {"/V"}, MCGA, 134, 0, 150, 1},
        start_case{"ega_adapter_autodetects_ega", {"/V"}, EGA, EGA, EGAHI, 150, 1},
        start_case{"ega_switch_on_an_ega_adapter", {"/E"}, EGA, EGA, EGALO, 150, 1}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct failure_case {
    const char* name;
    std::vector<std::string> args;
    std::string output;
};

void PrintTo(const failure_case& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineFailure : public Shell, public ::testing::WithParamInterface<failure_case> {};

TEST_P(CommandLineFailure, PrintsItsLineAndEndsBeforeGraphics) {
    const failure_case& c = GetParam();
    machine.press_char(0, 'Q');
    EXPECT_EQ(run(c.args), 1);
    EXPECT_EQ(machine.console(), c.output);
    EXPECT_EQ(machine.presents(), 0);
}

const std::string COMMAND_LINE_ERROR = "Command line error: type 'ZARPEL' for help.\n";

INSTANTIATE_TEST_SUITE_P(
    Switches, CommandLineFailure,
    ::testing::Values(
        failure_case{"no_argument",
                     {},
                     lines({"", "Zarpel v1.30C", "Please include video mode: /C, /E or /V",
                            "Usage: ZARPEL /mode", "", "Game speed: /1, /2 or /3  (slow to fast)",
                            "Music mute: /M"})},
        failure_case{"unknown_switch_after_valid_ones", {"/c", "/m", "/X"}, COMMAND_LINE_ERROR},
        failure_case{"unknown_switch_before_valid_ones", {"/q", "/v"}, COMMAND_LINE_ERROR},
        failure_case{"lone_slash", {"/"}, COMMAND_LINE_ERROR},
        failure_case{"slash_with_a_digit_out_of_range", {"/4"}, COMMAND_LINE_ERROR}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Shell, NoDisplayIsAGraphicsError) {
    machine.set_display(false);
    EXPECT_EQ(run({"/V"}), 1);
    EXPECT_EQ(machine.console(), std::string(" BGI Error: ") + grapherrormsg(grNotDetected) + "\n");
    EXPECT_EQ(machine.presents(), 0);
}

TEST_F(Shell, AModeTheAdapterCannotShowIsAGraphicsError) {
    machine.set_adapter(CGA);
    EXPECT_EQ(run({"/E"}), 1);
    EXPECT_THAT(machine.console(), ::testing::StartsWith(" BGI Error: "));
    EXPECT_THAT(machine.console(), ::testing::EndsWith("\n"));
    EXPECT_EQ(machine.console().find('\n'), machine.console().size() - 1);
    EXPECT_EQ(machine.presents(), 0);
}

TEST_F(Shell, SwitchesAreReadInUpperCaseInPlace) {
    std::string a0 = "zarpel", a1 = "/c", a2 = "word";
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    machine.press_char(0, 'q');
    ASSERT_EQ(program_main(3, argv), 0);
    EXPECT_STREQ(argv[1], "/C");
    EXPECT_STREQ(argv[2], "WORD");
}

TEST_F(Shell, Vga256DetectAcceptsOnlyVgaAndMcga) {
    const struct {
        int adapter;
        int result;
    } cases[] = {{VGA, 0}, {MCGA, 0}, {EGA, grError}, {CGA, grError}};
    for (const auto& c : cases) {
        machine.set_adapter(c.adapter);
        EXPECT_EQ(vga256_detect(), c.result) << "adapter " << c.adapter;
    }
    machine.set_display(false);
    EXPECT_EQ(vga256_detect(), grError);
}

TEST_F(Shell, TheClosingNoticeKeepsItsFixedLines) {
    print_exit_notice();
    const auto out = console_lines();
    ASSERT_EQ(out.size(), 23u);
    EXPECT_EQ(machine.console().back(), '\n');
    const std::size_t empty[] = {1, 2, 6, 8, 12, 16, 19};
    for (std::size_t n : empty) EXPECT_EQ(out[n - 1], "") << "line " << n;
    EXPECT_EQ(out[2], NOTICE_TITLE);
    EXPECT_EQ(out[21], NOTICE_RULE);
    EXPECT_EQ(out[22], NOTICE_THANKS);
    const std::size_t free_text[] = {4, 5, 7, 9, 10, 11, 13, 14, 15, 17, 18, 20, 21};
    for (std::size_t n : free_text) {
        EXPECT_FALSE(out[n - 1].empty()) << "line " << n;
        EXPECT_LE(out[n - 1].size(), 79u) << "line " << n << " must fit the text screen";
    }
    EXPECT_THAT(machine.console(), ::testing::HasSubstr("MIT"));
}

struct close_case {
    const char* name;
    std::vector<std::pair<std::uint64_t, char>> keys;  // 0 as key: the Up arrow
    std::uint64_t close_at_ms;
};

void PrintTo(const close_case& c, std::ostream* os) {
    *os << c.name;
}

class WindowClosed : public Shell, public ::testing::WithParamInterface<close_case> {};

TEST_P(WindowClosed, EndsTheProgramTheNormalWay) {
    const close_case& c = GetParam();
    write_maze_file();
    for (auto [at, key] : c.keys) {
        if (key == 0)
            machine.press_scan(at, 72);
        else
            machine.press_char(at, key);
    }
    machine.close_at_us = c.close_at_ms * 1000;
    ASSERT_EQ(run({"/V"}), 0);
    EXPECT_EQ(machine.now_us(), c.close_at_ms * 1000) << "closed at another time than asked";
    EXPECT_EQ(getmaxx(), -1) << "graphics mode was not left";
    EXPECT_EQ(tile_images[TILE_HEAD], nullptr) << "the tile images were not freed";
    const auto out = console_lines();
    ASSERT_EQ(out.size(), 23u) << machine.console();
    EXPECT_EQ(out[2], NOTICE_TITLE);
    EXPECT_EQ(out.back(), NOTICE_THANKS);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, WindowClosed,
    ::testing::Values(close_case{"during_the_title_tune", {}, 1'500},
                      close_case{"during_a_game", {{100, 'P'}, {2'000, 0}}, 4'000},
                      close_case{"during_the_pause", {{100, 'P'}, {2'000, ' '}}, 6'000},
                      close_case{"during_the_high_scores", {{100, 'P'}, {2'000, 27}}, 3'500},
                      close_case{"during_a_demo", {{100, 'D'}}, 3'000},
                      close_case{"during_the_legend", {{100, 'D'}, {2'000, 27}}, 4'000}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Shell, AMissingMazeFileEndsWithItsMessageAndLeavesGraphics) {
    machine.press_char(100, 'P');
    EXPECT_EQ(run({"/V"}), 1);
    EXPECT_EQ(machine.console(), "Can't read WORMSCRN.DAT\n");
    EXPECT_EQ(getmaxx(), -1);
    EXPECT_EQ(tile_images[TILE_HEAD], nullptr);
}

TEST_F(Shell, APlayGameAndQuitEndWithStatusZero) {
    write_maze_file();
    machine.press_char(100, 'P');
    machine.press_char(3'000, 27);
    machine.press_char(3'100, 'q');  // waits in the buffer through the high scores
    ASSERT_EQ(run({"/E", "/M"}), 0);
    EXPECT_EQ(machine.keys_left(), 0u);
    EXPECT_EQ(console_lines().back(), NOTICE_THANKS);
}

// A machine that keeps a high-score table between runs, as the desktop does with
// --keep-scores: it gives one at start-up and hears of each change, with the time.
class keeping_machine : public closable_machine {
  public:
    bool gives = true;
    std::array<std::uint16_t, 6> kept{};
    int asked = 0;
    std::vector<std::pair<std::array<std::uint16_t, 6>, std::uint64_t>> told;

    bool kept_scores(std::uint16_t (&table)[6]) override {
        ++asked;
        if (gives) std::copy(kept.begin(), kept.end(), table);
        return gives;
    }
    void scores_changed(const std::uint16_t (&table)[6]) override {
        std::array<std::uint16_t, 6> t{};
        std::copy(table, table + 6, t.begin());
        told.emplace_back(t, now_us());
    }
};

TEST_F(Shell, AKeepingHostGivesTheTableAtStartAndHearsEachEntryBeforeTheScreen) {
    using table = std::array<std::uint16_t, 6>;
    struct keep_case {
        const char* what;
        bool gives;
        table kept;
        table after;  // the table the program holds at the end
        bool entered;
    };
    const keep_case cases[] = {
        {"nothing kept yet: the game's 0 enters at the top", false, {}, {}, true},
        {"a kept table the score does not reach",
         true,
         {5, 10, 20, 30, 40, 50},
         {5, 10, 20, 30, 40, 50},
         false},
        {"a kept table with room at the bottom",
         true,
         {0, 0, 700, 800, 900, 1000},
         {0, 0, 700, 800, 900, 1000},
         true},
    };
    write_maze_file();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_program();
        keeping_machine keeper;
        keeper.gives = c.gives;
        keeper.kept = c.kept;
        host::install(&keeper);
        // A game ended at once with Esc, then the window closed on the high-score screen.
        keeper.press_char(100, 'P');
        keeper.press_char(2'000, 27);
        keeper.close_at_us = 3'000'000;
        EXPECT_EQ(run({"/V"}), 0);
        host::install(&machine);
        EXPECT_EQ(keeper.now_us(), 3'000'000u);
        EXPECT_EQ(keeper.asked, 1);
        table held{};
        std::copy(high_scores, high_scores + 6, held.begin());
        EXPECT_EQ(held, c.after);
        ASSERT_EQ(keeper.told.size(), c.entered ? 1u : 0u);
        if (c.entered) {
            EXPECT_EQ(keeper.told[0].first, c.after);
            // Told as the game ended, not once the screen had been shown: the player closed
            // the window in the middle of it.
            EXPECT_GE(keeper.told[0].second, 2'000'000u);
            EXPECT_LT(keeper.told[0].second, 2'300'000u);
        }
    }
}

// Every picture the program shows, as a digest, beside the headless machine's own records.
class filming_machine : public host::headless {
  public:
    std::vector<std::uint64_t> frames;
    void present(const zarpel::host::frame& f) override {
        headless::present(f);
        std::uint64_t h = 1469598103934665603ULL;  // FNV-1a
        auto mix = [&h](const void* data, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) {
                h ^= static_cast<const std::uint8_t*>(data)[i];
                h *= 1099511628211ULL;
            }
        };
        mix(&f.width, sizeof f.width);
        mix(&f.height, sizeof f.height);
        mix(f.pixels, std::size_t(f.width) * std::size_t(f.height));
        mix(f.palette, std::size_t(f.colors) * sizeof *f.palette);
        frames.push_back(h);
    }
};

// What a session leaves behind for the player: what was heard and seen and printed.
struct session_record {
    int status = 0;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> speaker;
    std::vector<std::uint64_t> frames;
    std::vector<std::uint8_t> last_picture;
    std::string console;
    std::size_t keys_left = 0;  // in the script, not yet taken by the program
    bool operator==(const session_record&) const = default;
};

using session_script = void (*)(host::headless&);

// Runs the program once on a fresh machine. A script that runs out of keys or time ends
// the session where it stands, as an abandoned run in a test or a fuzz target does.
session_record run_session(session_script script, std::vector<std::string> args) {
    filming_machine m;
    script(m);
    host::host* const before = host::install(&m);
    session_record r;
    try {
        r.status = run(std::move(args));
    } catch (const host::script_exhausted&) {
        r.status = -1;
    }
    host::install(before);
    for (const auto& c : m.speaker_log()) r.speaker.emplace_back(c.at_us, c.hz);
    r.frames = m.frames;
    r.last_picture = m.last_picture().pixels;
    r.console = m.console();
    r.keys_left = m.keys_left();
    return r;
}

// A whole session: a game that eats, speeds up and turns the music off, its high-score
// table, a demo and its legend, then Quit. The title tune ends at about 11.4 s.
void whole_session(host::headless& m) {
    m.press_char(100, 'P');
    m.press_scan(12'500, 80);  // down
    m.press_scan(13'000, 77);  // right
    m.press_scan(13'500, 72);  // up
    m.press_char(14'000, '3');
    m.press_scan(15'000, 75);  // left
    m.press_char(16'000, 'M');
    m.press_char(20'000, 27);
    m.press_char(40'000, 'D');
    m.press_char(60'000, 27);
    m.press_char(80'000, 'Q');  // ends the next demo the menu starts
    m.press_char(82'000, 'Q');  // waits through its legend for the menu
    m.set_time_limit_ms(200'000);
}

// A session cut off in a game: the music turned off, a worm on the move, graphics still up,
// and keys waiting in the buffer that the menu would take for a demo.
void session_cut_off_in_a_game(host::headless& m) {
    m.press_char(100, 'P');
    m.press_char(13'000, 'M');
    for (int i = 0; i < 10; ++i) m.press_char(15'990, 'D');
    m.set_time_limit_ms(16'500);
}

// A session cut off halfway through the title tune, with notes still queued.
void session_cut_off_in_the_title_tune(host::headless& m) {
    m.set_time_limit_ms(5'000);
}

TEST_F(Shell, ResetProgramMakesTheNextSessionPlayAsTheFirst) {
    // The boxes, with a row of food ahead of the worm's start on level 1.
    auto maze = box_maze_file();
    mazefile::scramble_grids(maze.data());
    for (int col = 12; col < 30; ++col) maze[mazefile::cell_offset(0, col, 11)] = CELL_FOOD;
    mazefile::scramble_grids(maze.data());
    std::ofstream(dir / "WORMSCRN.DAT", std::ios::binary)
        .write(reinterpret_cast<const char*>(maze.data()), std::streamsize(maze.size()));

    const std::vector<std::string> args = {"/V"};
    reset_program();
    const session_record first = run_session(whole_session, args);
    ASSERT_EQ(first.status, 0) << first.console;
    // What the session leaves in the globals, so that a missing reset shows.
    ASSERT_EQ(sound_on, 0);
    ASSERT_EQ(step_delay, 100);
    ASSERT_GT(high_scores[5], 0) << "the game must score to leave a high-score table behind";
    ASSERT_GT(first.speaker.size(), 100u);

    enum ending { QUIT, CUT_IN_GAME, CUT_IN_TUNE };
    struct between_case {
        const char* what;
        session_script script;
        ending end;
    };
    const between_case cases[] = {
        {"after the same whole session", whole_session, QUIT},
        {"after a session cut off in a game", session_cut_off_in_a_game, CUT_IN_GAME},
        {"after a session cut off in the title tune", session_cut_off_in_the_title_tune,
         CUT_IN_TUNE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_program();
        const session_record before = run_session(c.script, args);
        ASSERT_EQ(before.status, c.end == QUIT ? 0 : -1);
        if (c.end == CUT_IN_GAME) {
            ASSERT_TRUE(life_over == 0 && sound_on == 0 && tile_images[TILE_HEAD] != nullptr)
                << "the session must end in a game with the music off";
            ASSERT_EQ(before.keys_left, 0u) << "the keys must wait in the program's buffer";
        }
        if (c.end == CUT_IN_TUNE) {
            ASSERT_GT(note_queue_len, 0) << "the session must end with notes queued";
        }

        reset_program();
        // Back before start-up: no graphics mode, no tile images, nothing queued.
        EXPECT_EQ(getmaxx(), -1);
        EXPECT_EQ(tile_images[TILE_HEAD], nullptr);
        EXPECT_EQ(note_queue_len, 0);
        const session_record again = run_session(whole_session, args);
        EXPECT_EQ(again.status, first.status);
        EXPECT_EQ(again.console, first.console);
        EXPECT_TRUE(again.speaker == first.speaker) << "the speaker log differs";
        EXPECT_TRUE(again.frames == first.frames) << "the pictures differ";
        EXPECT_TRUE(again.last_picture == first.last_picture) << "the last picture differs";
    }
}

}  // namespace
}  // namespace zarpel
