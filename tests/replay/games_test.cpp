// The regression games: every recorded session in tests/replay/games played back on the
// headless machine against its trace. A change that alters any tick of any of them fails
// here, at the first tick that differs, with both states. To re-record after an intended
// change, see HACKING.md.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/world.h"
#include "platform/dos.h"
#include "platform/graphics.h"
#include "replay/session.h"
#include "screens/screens.h"
#include "shell/shell.h"
#include "sound/sound.h"
#include "support/headless_session.h"

namespace {

using namespace zarpel;
namespace fs = std::filesystem;

fs::path games_dir() {
    return fs::path(zarpel::testing::source_dir()) / "tests" / "replay" / "games";
}

// Stems of the .zrec files, sorted so the generated tests come in a stable order. Each stem's
// .trace is expected beside it.
std::vector<std::string> game_names() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(games_dir()))
        if (e.path().extension() == ".zrec") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Game : public ::testing::TestWithParam<std::string> {};

TEST_P(Game, PlaysBackAsItsTraceSays) {
    // Kept so the current directory can be restored after the playback, which runs inside its own
    // folder.
    const fs::path old_dir = fs::current_path();
    // One folder per game and process, so parallel runs do not share pictures.
    const fs::path work = fs::temp_directory_path() /
                          ("zarpel-game-" + GetParam() + "-" + std::to_string(::getpid()));
    fs::create_directories(work);
    // Copied into the folder the playback runs in, overwriting any copy left by an earlier run.
    fs::copy_file(zarpel::testing::build_dir() + "/WORMSCRN.DAT", work / "WORMSCRN.DAT",
                  fs::copy_options::overwrite_existing);
    fs::current_path(work);
    // Called before each game so that no state from a game played earlier in the process reaches
    // this one.
    reset_program();
    replay::playback_settings s;
    s.expected_trace = (games_dir() / (GetParam() + ".trace")).string();
    s.picture_dir = work.string();
    const auto r = replay::play_headless((games_dir() / (GetParam() + ".zrec")).string(), s);
    // Restored before any assertion, so a failure does not leave later tests in the work folder.
    fs::current_path(old_dir);
    // On divergence the work folder is kept, with the picture of the differing tick that the
    // message points to.
    if (r.diverged) {
        ADD_FAILURE() << GetParam() << ": the playback differs from the trace at tick "
                      << r.first_difference.tick << " ("
                      << replay::differing_fields(r.first_difference.expected,
                                                  r.first_difference.got)
                      << ")\n  expected: " << r.first_difference.expected
                      << "\n  got:      " << r.first_difference.got << "\n  picture:  " << work
                      << "/tick-" << r.first_difference.tick << "-got.png";
        return;
    }
    fs::remove_all(work);
    EXPECT_TRUE(r.ok) << GetParam() << ": " << r.error;
    // More than 50 ticks, so a recording that is nearly empty does not pass.
    EXPECT_GT(r.ticks, 50u);
}

INSTANTIATE_TEST_SUITE_P(Recorded, Game, ::testing::ValuesIn(game_names()),
                         [](const auto& param_info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "stairs-up" becomes "stairs_up".
                             std::string n = param_info.param;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// What the games show between them, read from their traces: a suite that has lost a level
// or a rule to a careless re-recording fails here.
TEST(Games, BetweenThemShowEveryLevelAndRule) {
    std::set<std::string> shown;
    std::set<int> demo_starts;
    for (const std::string& name : game_names()) {
        std::ifstream in(games_dir() / (name + ".trace"));
        std::map<std::string, std::string> last;
        bool first = true;
        // Each trace line is a run of key=value words. Every rule compares a line with the one
        // before it.
        for (std::string line; std::getline(in, line);) {
            std::map<std::string, std::string> f;
            std::istringstream words(line);
            for (std::string w; words >> w;) {
                const auto eq = w.find('=');
                f[w.substr(0, eq)] = w.substr(eq + 1);
            }
            // at and stol throw when a field is missing or not a number, which fails the test.
            auto num = [](const std::map<std::string, std::string>& m, const char* k) {
                return std::stol(m.at(k));
            };
            // The level of a demo's first line is its start level. The six demos must cover 0 to
            // 5.
            if (first && f["demo"] == "1") demo_starts.insert(static_cast<int>(num(f, "level")));
            if (f["demo"] == "0") shown.insert("level " + f["level"]);
            // Only when demo, level and lives are unchanged can a jump of the head mean a
            // transporter.
            if (!first && f["demo"] == last["demo"] && num(f, "level") == num(last, "level") &&
                num(f, "lives") == num(last, "lives")) {
                // A jump of the head within a life and a level: a transporter, on the border
                // when the cell stepped into is.
                int c = 0, r = 0, lc = 0, lr = 0;
                std::sscanf(f["head"].c_str(), "%d,%d", &c, &r);
                std::sscanf(last["head"].c_str(), "%d,%d", &lc, &lr);
                if (std::abs(c - lc) + std::abs(r - lr) > 1) {
                    const std::string& d = f["dir"];
                    // The cell the head stepped into, found from the old head and the direction.
                    // For example, head 1,7 moving left gives 0,7, which is on the border.
                    const int ec = lc + (d == "right") - (d == "left");
                    const int er = lr + (d == "down") - (d == "up");
                    const bool border =
                        ec == 0 || ec == PLAY_COLS - 1 || er == 0 || er == MAZE_ROWS - 1;
                    shown.insert(border ? "transporter on the border" : "transporter inside");
                }
            }
            // Skips lines where lives rose and lines where demo changed, so a new game is not read
            // as an event.
            if (!first && f["demo"] == last["demo"] && num(f, "lives") <= num(last, "lives")) {
                const long score = num(f, "score") - num(last, "score");
                if (score == 100) shown.insert("food");
                if (score == 250) shown.insert("mega food");
                if (num(f, "level") == num(last, "level") + 1) shown.insert("stairs down");
                if (num(f, "level") + 1 == num(last, "level")) shown.insert("stairs up");
                // A rise of 9 or more counts as extra time, which an ordinary tick's change cannot
                // reach.
                if (num(f, "time") >= num(last, "time") + 9) shown.insert("extra time");
                if (num(f, "time") == 0 && num(last, "time") > 0) shown.insert("time out");
                // The worm lost length but no life, which counts as having survived a blast.
                if (num(f, "lives") == num(last, "lives") && num(f, "length") < num(last, "length"))
                    shown.insert("blast survived");
                if (num(f, "lives") + 1 == num(last, "lives") && num(f, "time") > 0)
                    shown.insert("life lost");
            }
            last = f;
            first = false;
        }
    }
    for (int level = 0; level < MAZE_LEVELS; ++level)
        EXPECT_TRUE(shown.count("level " + std::to_string(level))) << "level " << level;
    for (const char* rule :
         {"food", "mega food", "stairs down", "stairs up", "extra time", "time out",
          "blast survived", "life lost", "transporter on the border", "transporter inside"})
        EXPECT_TRUE(shown.count(rule)) << rule;
    EXPECT_EQ(demo_starts, (std::set<int>{0, 1, 2, 3, 4, 5}));
}

// What the recordings hold between them: each mode, and the keys of the pause, every speed,
// the music and leaving, as the player typed them.
TEST(Games, BetweenThemPlayEveryModeAndKey) {
    std::set<std::string> modes;
    std::set<int> keys;
    for (const std::string& name : game_names()) {
        std::ifstream in(games_dir() / (name + ".zrec"));
        for (std::string line; std::getline(in, line);) {
            if (line == "arg /V" || line == "arg /E" || line == "arg /C") modes.insert(line);
            unsigned skip = 0, ascii = 0, scan = 0;
            // Key lines are "k", a skip, the ASCII code and the scan code. Keys with ASCII 0 are
            // skipped, and upper-casing counts m and M as one.
            if (std::sscanf(line.c_str(), "k %u %u %u", &skip, &ascii, &scan) == 3 && ascii != 0)
                keys.insert(std::toupper(static_cast<int>(ascii)));
        }
    }
    EXPECT_EQ(modes, (std::set<std::string>{"arg /V", "arg /E", "arg /C"}));
    // 27 is Esc.
    for (const int key : {int{' '}, int{'1'}, int{'2'}, int{'3'}, int{'M'}, int{'P'}, 27, int{'Q'}})
        EXPECT_TRUE(keys.count(key)) << "key " << key;
}

}  // namespace
