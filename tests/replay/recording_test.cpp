// Recording and playback through the whole program: a session recorded on a machine whose
// clock, calendar and keys behave like a real one's plays back exactly; damaged or foreign
// recordings are refused in one line; a trace that no longer matches stops at its tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "game/world.h"
#include "platform/dos.h"
#include "platform/graphics.h"
#include "platform/hosts/headless/headless_host.h"
#include "platform/hosts/record/record_host.h"
#include "replay/session.h"
#include "screens/screens.h"
#include "shell/shell.h"
#include "sound/sound.h"
#include "support/headless_session.h"

namespace {

using namespace zarpel;
namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// A machine that behaves like a real one: waits wake a little late, and now and then much
// too late (a stall), a wait for a key may come back before the key; the calendar drifts
// against the clock, the zone is not whole minutes; keys arrive between two polls of the
// same tick.
class rough_machine : public host::headless {
  public:
    explicit rough_machine(unsigned seed)
        : headless(1'767'268'800LL * 1'000'000 + 123'456), rng_(seed) {}

    std::uint64_t now_us() override { return headless::now_us() + jitter_; }
    void wait_until(std::uint64_t deadline_us) override {
        headless::wait_until(deadline_us == UINT64_MAX || deadline_us < jitter_
                                 ? deadline_us
                                 : deadline_us - jitter_);
        const int roll = std::uniform_int_distribution<int>(0, 99)(rng_);
        jitter_ +=
            roll < 3 ? 60'000 + roll * 1000 : std::uniform_int_distribution<int>(1, 300)(rng_);
    }
    std::int64_t calendar_us() override {
        drift_ += std::uniform_int_distribution<int>(-3, 3)(rng_);
        return headless::calendar_us() + static_cast<std::int64_t>(jitter_) + drift_;
    }
    std::int32_t utc_offset_s() override { return 3600 + 1800 + 7; }
    bool poll_key(zarpel::host::key_event& out) override {
        // In a game every second poll looks at the queue, so a key may wait a tick longer.
        if (worm.lives > 0 && life_over == 0 && ++polls_ % 2 == 0) return false;
        return headless::poll_key(out);
    }

  private:
    std::mt19937 rng_;
    std::uint64_t jitter_ = 0;
    std::int64_t drift_ = 0;
    unsigned polls_ = 0;
};

// What the player sees and hears of a session.
struct seen {
    std::vector<host::speaker_change> speaker;
    std::vector<std::uint8_t> last_picture;
    std::string console;
};

class Recording : public ::testing::Test {
  protected:
    fs::path dir;
    fs::path old_dir;

    void SetUp() override {
        old_dir = fs::current_path();
        dir = fs::temp_directory_path() / ("zarpel-recording-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        fs::copy_file(zarpel::testing::build_dir() + "/WORMSCRN.DAT", dir / "WORMSCRN.DAT",
                      fs::copy_options::overwrite_existing);
        fs::current_path(dir);
    }
    void TearDown() override {
        host::install(nullptr);
        fs::current_path(old_dir);
        fs::remove_all(dir);
    }

    // Records args on machine through the session runner, with its trace.
    int record(host::headless& machine, std::vector<std::string> args, const std::string& name) {
        reset_program();
        host::install(&machine);
        replay::session_options o;
        o.record = name + ".zrec";
        o.trace = name + ".trace";
        args.insert(args.begin(), "zarpel");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int status =
            replay::run_program_session(o, static_cast<int>(args.size()), argv.data());
        host::install(nullptr);
        return status;
    }

    replay::playback_result play(const std::string& name, replay::playback_settings s = {}) {
        reset_program();
        return replay::play_headless(name + ".zrec", s);
    }
};

void script_game(host::headless& m) {
    m.press_char(300, 'p');
    m.press_scan(2'000, 80);
    m.press_scan(2'700, 77);
    m.press_char(3'500, ' ');  // pause
    m.press_char(6'000, 'x');  // ends it
    m.press_char(7'000, '3');
    m.press_scan(7'500, 72);
    m.press_char(8'000, 'm');
    m.press_scan(9'000, 75);
    m.press_char(12'000, 27);
    m.press_char(13'000, 'q');
    m.set_time_limit_ms(120'000);
}

TEST_F(Recording, ASessionOnARoughMachinePlaysBackExactly) {
    struct mode_case {
        const char* mode;
        unsigned seed;
    };
    for (const mode_case& c : {mode_case{"/V", 1}, mode_case{"/E", 2}, mode_case{"/C", 3}}) {
        SCOPED_TRACE(c.mode);
        rough_machine live(c.seed);
        script_game(live);
        ASSERT_EQ(record(live, {c.mode}, "rough"), 0) << live.console();
        const std::string text = read_text("rough.zrec");
        // The roughness must have reached the file, or this shows nothing.
        for (const char* kind : {"\nc ", "\nt ", "\nz ", "\nk "})
            EXPECT_NE(text.find(kind), std::string::npos) << "no " << kind << " line";

        host::headless heard;
        replay::playback_settings s;
        s.output = &heard;
        s.trace_out = "played.trace";
        const auto r = play("rough", s);
        ASSERT_TRUE(r.ok) << r.error;
        const std::string live_trace = read_text("rough.trace");
        EXPECT_GT(std::count(live_trace.begin(), live_trace.end(), '\n'), 50);
        EXPECT_EQ(read_text("played.trace"), live_trace);
        ASSERT_EQ(heard.speaker_log().size(), live.speaker_log().size());
        for (std::size_t i = 0; i < live.speaker_log().size(); ++i) {
            ASSERT_EQ(heard.speaker_log()[i].at_us, live.speaker_log()[i].at_us) << i;
            ASSERT_EQ(heard.speaker_log()[i].hz, live.speaker_log()[i].hz) << i;
        }
        EXPECT_EQ(heard.last_picture().pixels, live.last_picture().pixels);
        EXPECT_EQ(heard.console(), live.console());
    }
}

TEST_F(Recording, ARecordingOnTheQuietMachineHoldsLittleButTheKeys) {
    host::headless live;
    script_game(live);
    ASSERT_EQ(record(live, {"/V"}, "quiet"), 0);
    const std::string text = read_text("quiet.zrec");
    EXPECT_TRUE(text.starts_with("zarpel-recording 1\nprogram "));
    EXPECT_NE(text.find("\narg /V\n"), std::string::npos);
    EXPECT_NE(text.find("\nend 0 "), std::string::npos);
    // The keys are there, each once; the clock needs a line only where a wait for a key
    // moved it.
    std::istringstream lines(text);
    std::string line;
    int keys = 0, clocks = 0;
    while (std::getline(lines, line)) {
        keys += line.starts_with("k ");
        clocks += line.starts_with("c ");
    }
    EXPECT_EQ(keys, 11);
    EXPECT_LE(clocks, 3);
    EXPECT_TRUE(play("quiet").ok);
}

TEST_F(Recording, AWriteIsOnDiskWithinASecondOfProgramTime) {
    // A recorder over a machine that is stopped in the middle of a game, as a crash would
    // stop it: the file holds the session to within a second of where it stopped.
    host::headless live;
    live.press_char(300, 'p');
    live.set_time_limit_ms(9'500);
    reset_program();
    host::install(&live);
    {
        record::writer out;
        ASSERT_TRUE(out.open("crash.zrec"));
        record::header h;
        h.program_version = replay::program_version();
        replay::describe_maze(h);
        h.args = {"/V"};
        record::recorder machine(live, out, h);
        host::install(&machine);
        std::string a0 = "zarpel", a1 = "/V";
        char* argv[] = {a0.data(), a1.data(), nullptr};
        EXPECT_THROW(program_main(2, argv), host::script_exhausted);
        host::install(nullptr);
        // Read while the writer is still open, before anything closes the file.
        record::recording rec;
        std::string error;
        ASSERT_TRUE(record::read_file("crash.zrec", rec, error)) << error;
        EXPECT_FALSE(rec.ended);
        EXPECT_GE(rec.whole_until_us, 8'500'000u);
    }
    const auto r = play("crash");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("cut short"), std::string::npos) << r.error;
    EXPECT_GE(r.end_us, 8'500'000u);
}

// A machine whose window is closed at a given time: from then on every wait and poll of
// the keyboard ends the program, as the desktop's does.
class closing_machine : public host::headless {
  public:
    explicit closing_machine(std::uint64_t close_at_ms) : close_at_us_(close_at_ms * 1000) {}
    void wait_until(std::uint64_t deadline_us) override {
        if (now_us() >= close_at_us_) throw zarpel::host::quit_requested{};
        headless::wait_until(std::min(deadline_us, close_at_us_));
        if (now_us() >= close_at_us_) throw zarpel::host::quit_requested{};
    }
    bool poll_key(zarpel::host::key_event& out) override {
        if (now_us() >= close_at_us_) throw zarpel::host::quit_requested{};
        return headless::poll_key(out);
    }

  private:
    std::uint64_t close_at_us_;
};

TEST_F(Recording, ASessionEndedByClosingTheWindowEndsThereWhenPlayedBack) {
    struct close_case {
        const char* when;
        std::uint64_t at_ms;
    };
    // script_game: the menu until 300 ms, play from there, the pause from 3.5 s to 6 s.
    for (const close_case& c : {close_case{"at the menu", 200}, close_case{"in play", 2'400},
                                close_case{"in the pause", 4'500}}) {
        SCOPED_TRACE(c.when);
        closing_machine live(c.at_ms);
        script_game(live);
        ASSERT_EQ(record(live, {"/V"}, "closed"), 0) << live.console();
        const std::string text = read_text("closed.zrec");
        EXPECT_NE(text.find("\nq "), std::string::npos);
        EXPECT_NE(text.find("\nend 0 "), std::string::npos);

        host::headless heard;
        replay::playback_settings s;
        s.output = &heard;
        s.trace_out = "played.trace";
        const auto r = play("closed", s);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(read_text("played.trace"), read_text("closed.trace"));
        EXPECT_EQ(heard.console(), live.console());
        EXPECT_EQ(heard.speaker_log().size(), live.speaker_log().size());
    }
}

// A machine that keeps a high-score table between runs (--keep-scores), or none: it gives
// the table at start-up and hears of each change. Every picture shown goes into a hash, as
// the table is drawn between game ticks, where the trace does not look.
class keeping_machine : public host::headless {
  public:
    explicit keeping_machine(std::optional<std::array<std::uint16_t, 6>> kept) : kept_(kept) {}
    int asked = 0;
    int told = 0;
    std::uint64_t shown = 14695981039346656037ULL;

    bool kept_scores(std::uint16_t (&table)[6]) override {
        ++asked;
        if (kept_) std::copy(kept_->begin(), kept_->end(), table);
        return kept_.has_value();
    }
    void scores_changed(const std::uint16_t (&)[6]) override { ++told; }
    void present(const zarpel::host::frame& f) override {
        for (std::size_t i = 0; i < std::size_t(f.width) * std::size_t(f.height); ++i)
            shown = (shown ^ f.pixels[i]) * 1099511628211ULL;
        headless::present(f);
    }

  private:
    std::optional<std::array<std::uint16_t, 6>> kept_;
};

TEST_F(Recording, AKeptHighScoreTableIsRecordedAndThePlaybackLeavesTheScoreFileAlone) {
    // Low enough that the game's score enters it, so the table is drawn and saved.
    keeping_machine live(std::array<std::uint16_t, 6>{0, 0, 0, 0, 0, 9});
    script_game(live);
    ASSERT_EQ(record(live, {"/V"}, "kept"), 0) << live.console();
    EXPECT_EQ(live.asked, 1);
    EXPECT_GT(live.told, 0);
    EXPECT_NE(read_text("kept.zrec").find("\nh 0 0 0 0 0 0 9\n"), std::string::npos);

    // The same session without a kept table shows other pictures: the table is seen.
    keeping_machine unkept(std::nullopt);
    script_game(unkept);
    ASSERT_EQ(record(unkept, {"/V"}, "unkept"), 0);
    ASSERT_NE(unkept.shown, live.shown);

    // Played back on a machine that keeps another table: the recorded one is shown, and
    // the machine's is neither read nor written.
    keeping_machine other(std::array<std::uint16_t, 6>{100, 200, 300, 400, 500, 600});
    replay::playback_settings s;
    s.output = &other;
    s.trace_out = "played.trace";
    const auto r = play("kept", s);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(read_text("played.trace"), read_text("kept.trace"));
    EXPECT_EQ(other.shown, live.shown);
    EXPECT_EQ(other.asked, 0);
    EXPECT_EQ(other.told, 0);
}

TEST_F(Recording, InAPlaybackAtItsOwnSpeedEscEndsItAndOtherKeysAreIgnored) {
    host::headless live;
    script_game(live);
    ASSERT_EQ(record(live, {"/V"}, "watched"), 0);
    const std::string live_trace = read_text("watched.trace");

    // Played back on a machine whose keys are not the program's; {} for none pressed.
    auto watch = [&](std::vector<std::pair<std::uint64_t, char>> keys) {
        reset_program();
        host::headless screen;
        for (const auto& [ms, c] : keys) screen.press_char(ms, c);
        screen.set_time_limit_ms(120'000);
        host::install(&screen);
        replay::session_options o;
        o.playback = "watched.zrec";
        o.trace = "watching.trace";
        std::string a0 = "zarpel";
        char* argv[] = {a0.data(), nullptr};
        const int status = replay::run_program_session(o, 1, argv);
        host::install(nullptr);
        EXPECT_EQ(status, 0);
        return read_text("watching.trace");
    };
    // Keys that would end the game, leave it or pause it, had they reached the program.
    EXPECT_EQ(watch({{2'500, 'x'}, {5'000, ' '}, {7'000, 'q'}, {8'000, 'p'}}), live_trace);
    // Esc in the game: the playback ends there, what came before as it was.
    const std::string cut = watch({{2'500, 'x'}, {4'000, 27}});
    ASSERT_FALSE(cut.empty());
    EXPECT_LT(cut.size(), live_trace.size());
    EXPECT_TRUE(live_trace.starts_with(cut));
    EXPECT_LE(std::stod(cut.substr(cut.rfind(" t=") + 3)), 4.0);
}

TEST_F(Recording, DamagedAndForeignRecordingsAreRefusedInOneLine) {
    host::headless live;
    script_game(live);
    ASSERT_EQ(record(live, {"/E"}, "good"), 0);
    const std::string good = read_text("good.zrec");
    std::string other_version = good;
    other_version.replace(other_version.find("program ") + 8, 5, "1.29A");
    std::string random_bytes(4000, '\0');
    std::mt19937 rng(7);
    for (char& ch : random_bytes) ch = static_cast<char>(rng());

    struct damage {
        const char* name;
        std::string text;
        const char* says;
    };
    const damage cases[] = {
        {"cut in the middle", good.substr(0, good.size() / 2), "cut short"},
        {"cut in the header", good.substr(0, 40), "cut short in its header"},
        {"empty", "", "not a Zarpel recording"},
        {"random bytes", random_bytes, "not a Zarpel recording"},
        {"another version", other_version, "recorded by Zarpel 1.29A"},
        {"a newer format", "zarpel-recording 2\n" + good.substr(good.find('\n') + 1),
         "recording format 2"},
        {"a bad line",
         good.substr(0, good.find("\nk ")) + "\nk 1 2\n" + good.substr(good.find("\nk ") + 1),
         "bad \"k\" line"},
        {"an unknown line",
         good.substr(0, good.find("\nend ")) + "\nw 1 2" + good.substr(good.find("\nend ")),
         "unknown line"},
        {"a quit line with a value",
         good.substr(0, good.find("\nk ")) + "\nq 3 1\n" + good.substr(good.find("\nk ") + 1),
         "bad \"q\" line"},
        {"a high-score table one short",
         good.substr(0, good.find("\nk ")) + "\nh 0 1 2 3 4 5\n" +
             good.substr(good.find("\nk ") + 1),
         "bad \"h\" line"},
        {"a high score out of range",
         good.substr(0, good.find("\nk ")) + "\nh 0 1 2 3 4 5 65536\n" +
             good.substr(good.find("\nk ") + 1),
         "bad \"h\" line"},
        {"a key out of range",
         good.substr(0, good.find("\nk ")) + "\nk 0 300 0 0\n" + good.substr(good.find("\nk ") + 1),
         "bad \"k\" line"},
        // Clock lines that a damaged file can hold but no session writes.
        {"a clock before its start",
         good.substr(0, good.find("\nk ")) + "\nc 0 -999999999" + good.substr(good.find("\nk ")),
         "goes back before its start"},
        {"a clock far past its end",
         good.substr(0, good.find("\nk ")) + "\nc 0 4000000000000" + good.substr(good.find("\nk ")),
         "far past its end"},
    };
    for (const damage& d : cases) {
        SCOPED_TRACE(d.name);
        write_text("damaged.zrec", d.text);
        const auto r = play("damaged");
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(d.says), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
    }

    // Another maze file here than the one recorded with.
    std::string maze = read_text("WORMSCRN.DAT");
    maze[500] ^= 1;
    write_text("WORMSCRN.DAT", maze);
    const auto r = play("good");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("recorded with another maze file"), std::string::npos) << r.error;
    fs::remove("WORMSCRN.DAT");
    EXPECT_NE(play("good").error.find("WORMSCRN.DAT here: none"), std::string::npos);
}

TEST_F(Recording, ATraceThatNoLongerMatchesStopsAtItsFirstDifferingTick) {
    host::headless live;
    script_game(live);
    ASSERT_EQ(record(live, {"/V"}, "game"), 0);
    std::vector<std::string> lines;
    {
        std::istringstream in(read_text("game.trace"));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    ASSERT_GT(lines.size(), 40u);

    struct change {
        const char* what;
        std::size_t line;  // 0-based
        std::string from, to;
        const char* fields;
    };
    const change cases[] = {
        {"score", 30, " score=", " score=1", "score"},
        {"picture", 12, " picture=", " picture=0", "picture"},
        {"time", 5, " t=", " t=9", "t"},
    };
    for (const change& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> edited = lines;
        std::string& l = edited[c.line];
        l.replace(l.find(c.from), c.from.size(), c.to);
        std::string text;
        for (const auto& e : edited) text += e + "\n";
        write_text("edited.trace", text);
        replay::playback_settings s;
        s.expected_trace = "edited.trace";
        s.picture_dir = ".";
        const auto r = play("game", s);
        ASSERT_FALSE(r.ok);
        ASSERT_TRUE(r.diverged) << r.error;
        EXPECT_EQ(r.first_difference.tick, c.line + 1);
        EXPECT_EQ(r.first_difference.expected, edited[c.line]);
        EXPECT_EQ(r.first_difference.got, lines[c.line]);
        EXPECT_EQ(replay::differing_fields(r.first_difference.expected, r.first_difference.got),
                  c.fields);
        EXPECT_TRUE(fs::exists("tick-" + std::to_string(c.line + 1) + "-got.png"));
    }
    // A trace longer or shorter than the game.
    write_text("longer.trace", read_text("game.trace") + lines.back() + "\n");
    replay::playback_settings s;
    s.expected_trace = "longer.trace";
    auto r = play("game", s);
    EXPECT_TRUE(r.diverged);
    EXPECT_EQ(r.first_difference.got, "(the playback ends)");
    std::string shorter;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) shorter += lines[i] + "\n";
    write_text("shorter.trace", shorter);
    s.expected_trace = "shorter.trace";
    r = play("game", s);
    EXPECT_TRUE(r.diverged);
    EXPECT_EQ(r.first_difference.expected, "(the trace ends)");
    EXPECT_EQ(r.first_difference.tick, lines.size());
}

TEST(SessionOptions, AreTakenOutOfTheArgumentsAndCheckedTogether) {
    struct option_case {
        std::vector<std::string> args;
        std::string error;  // part of it; empty for none
        std::string left;   // what stays, joined by spaces
    };
    const option_case cases[] = {
        {{"--record", "a.zrec", "/V"}, "", "/V"},
        {{"/C", "--playback=b.zrec", "--headless"}, "", "/C"},
        {{"--trace", "t", "/E", "--window=640x480"}, "", "/E --window=640x480"},
        {{"--record"}, "needs a file name", ""},
        {{"--record="}, "needs a file name", ""},
        {{"--record", "a", "--playback", "b"}, "cannot be used together", ""},
        {{"--headless", "/V"}, "--headless goes with --playback", ""},
        {{"--timedemo", "x", "--record", "y"}, "on its own", ""},
    };
    for (const option_case& c : cases) {
        std::vector<std::string> text = {"zarpel"};
        text.insert(text.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (auto& a : text) argv.push_back(a.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(text.size());
        replay::session_options o;
        const std::string error = replay::take_session_options(argc, argv.data(), o);
        if (c.error.empty()) {
            EXPECT_EQ(error, "") << c.args[0];
            std::string left;
            for (int i = 1; i < argc; ++i) left += (i > 1 ? " " : "") + std::string(argv[i]);
            EXPECT_EQ(left, c.left);
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

}  // namespace

// The window away for half a minute in the middle of a game: with the pause (the desktop's
// default) the program cannot tell, tick by tick; keys typed meanwhile never reach it.
TEST_F(Recording, AGamePausedAwayForHalfAMinuteIsTheGameNeverAway) {
    constexpr std::uint64_t AWAY_AT = 3'200, AWAY_FOR = 30'000;
    // The keys of script_game, those after the window went away later by `shift`.
    auto script = [](host::headless& m, std::uint64_t shift) {
        m.press_char(300, 'p');
        m.press_scan(2'000, 80);
        m.press_scan(2'700, 77);
        m.press_char(3'500 + shift, ' ');
        m.press_char(6'000 + shift, 'x');
        m.press_char(7'000 + shift, '3');
        m.press_scan(7'500 + shift, 72);
        m.press_char(8'000 + shift, 'm');
        m.press_scan(9'000 + shift, 75);
        m.press_char(12'000 + shift, 27);
        m.press_char(13'000 + shift, 'q');
        m.set_time_limit_ms(120'000);
    };

    host::headless never;
    script(never, 0);
    ASSERT_EQ(record(never, {"/V"}, "never"), 0) << never.console();

    host::headless away;
    script(away, AWAY_FOR);
    away.away_at(AWAY_AT, AWAY_FOR);
    // Typed while away: 'x' would end the game, Esc would leave it.
    away.press_char(AWAY_AT + 1'000, 'x');
    away.press_char(AWAY_AT + 20'000, 27);
    ASSERT_EQ(record(away, {"/V"}, "away"), 0) << away.console();

    const std::string never_trace = read_text("never.trace");
    ASSERT_GT(std::count(never_trace.begin(), never_trace.end(), '\n'), 20);
    EXPECT_EQ(read_text("away.trace"), never_trace);
    ASSERT_EQ(away.speaker_log().size(), never.speaker_log().size());
    for (std::size_t i = 0; i < never.speaker_log().size(); ++i) {
        ASSERT_EQ(away.speaker_log()[i].at_us, never.speaker_log()[i].at_us) << i;
        ASSERT_EQ(away.speaker_log()[i].hz, never.speaker_log()[i].hz) << i;
    }
    EXPECT_EQ(away.last_picture().pixels, never.last_picture().pixels);
    EXPECT_EQ(away.console(), never.console());
    // Both ended at the same time on the clock and the calendar the program reads.
    EXPECT_EQ(away.now_us(), never.now_us());
    EXPECT_EQ(away.calendar_us(), never.calendar_us());

    // Without the pause the game plays on, unsteered, while the window is away.
    host::headless unheld;
    script(unheld, AWAY_FOR);
    unheld.away_at(AWAY_AT, AWAY_FOR);
    unheld.set_pause_away(false);
    ASSERT_EQ(record(unheld, {"/V"}, "unheld"), 0) << unheld.console();
    const std::string ran_on = read_text("unheld.trace");
    int ticks_while_away = 0;
    for (std::size_t at = ran_on.find(" t="); at != std::string::npos;
         at = ran_on.find(" t=", at + 1)) {
        const double t = std::stod(ran_on.substr(at + 3));
        ticks_while_away += t > AWAY_AT / 1000.0 && t < (AWAY_AT + AWAY_FOR) / 1000.0;
    }
    EXPECT_GT(ticks_while_away, 100);
}
