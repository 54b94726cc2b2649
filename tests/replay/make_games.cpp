// Records the regression games: each one a whole session of the real program, from the
// title to Quit, played on the headless machine by scripted keys and a player who steers
// for the cells the game is meant to show, recorded through the same recorder as the
// desktop's --record, with its trace beside it. Each game is played back at once and must
// give its trace again; the events each game showed are printed.
//
//   replay_make_games OUT_DIR [NAME...]     (in the build folder, beside WORMSCRN.DAT)
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "game/grid.h"
#include "game/world.h"
#include "platform/dos.h"
#include "platform/graphics.h"
#include "platform/hosts/headless/headless_host.h"
#include "replay/session.h"
#include "screens/screens.h"
#include "shell/shell.h"
#include "sound/sound.h"

namespace {

using namespace zarpel;
namespace fs = std::filesystem;

constexpr std::int64_t CALENDAR_BASE_S = 1'767'268'800;  // 2026-01-01 12:00 UTC
constexpr std::uint8_t ARROW[5] = {0, 72, 77, 80, 75};

// A cell the player heads for: a code, and where it may lie.
enum class where { anywhere, border, inside };
struct goal {
    std::uint8_t code;
    where at = where::anywhere;
    const char* event;  // the event that reaches it
};

struct key_at {
    std::uint64_t ms;
    std::uint8_t ascii, scan;
};

struct game_plan {
    const char* name;
    std::vector<std::string> args;
    std::int64_t calendar_s;  // the seconds decide the random seed
    std::vector<key_at> keys;
    std::vector<goal> goals;
    bool steer = true;      // otherwise the worm runs where the game sends it
    bool runs_out = false;  // otherwise Esc once every goal is reached
};

bool on_border(int c, int r) {
    return c == 0 || c == PLAY_COLS - 1 || r == 0 || r == MAZE_ROWS - 1;
}

// The player: scripted keys first; in a game, one arrow a tick towards the current goal
// along a shortest path over safe cells; a key for the pause after a while; Q at the menu
// once the game is over.
class player final : public host::headless {
  public:
    player(std::int64_t calendar_us, std::vector<goal> goals, bool steer, bool runs_out)
        : headless(calendar_us), goals_(std::move(goals)), steer_(steer), runs_out_(runs_out) {}

    std::set<std::string> events;

    // The first goal the game did not reach; empty when it reached them all.
    std::string missed() const {
        if (next_goal_ < goals_.size()) return goals_[next_goal_].event;
        if (runs_out_ && events.count("time out") == 0) return "time out";
        return {};
    }

    bool poll_key(zarpel::host::key_event& out) override {
        observe();
        if (headless::poll_key(out)) return true;
        if (over_at_ != 0 && now_us() > over_at_ + 500'000) {
            if (quit_sent_) return false;
            quit_sent_ = true;
            out = {'q', 0};
            return true;
        }
        if (!steer_ || demo_mode != 0 || life_over != 0 || over_at_ != 0) return false;
        if (now_us() == last_steer_us_) return false;
        if (!goals_.empty() && next_goal_ == goals_.size() && !runs_out_) {
            last_steer_us_ = now_us();
            out = {27, 0};
            return true;
        }
        int dir = way();
        if (dir == 0) dir = roomiest();
        if (dir == 0 || dir == worm.dir) return false;
        last_steer_us_ = now_us();
        sent_dir_ = dir;
        out = {0, ARROW[dir]};
        return true;
    }

    void wait_until(std::uint64_t deadline_us) override {
        // The pause waits for a key: it comes two seconds later.
        if (deadline_us == std::numeric_limits<std::uint64_t>::max() && keys_left() == 0)
            press(now_us() / 1000 + 2000, ' ');
        headless::wait_until(deadline_us);
    }

  private:
    std::vector<goal> goals_;
    std::size_t next_goal_ = 0;
    bool steer_;
    bool runs_out_;
    std::uint64_t last_steer_us_ = 1;
    std::uint64_t over_at_ = 0;
    bool quit_sent_ = false;
    bool seen_ = false;
    worm_state last_{};
    bool in_game_ = false;
    int last_tnt_ = 0;
    int sent_dir_ = 0;

    static int tnt_cells(int level) {
        int n = 0;
        for (int c = 0; c < PLAY_COLS; ++c)
            for (int r = 0; r < MAZE_ROWS; ++r) n += grid::get(level, c, r) == CELL_TNT;
        return n;
    }

    void event(const std::string& what) {
        events.insert(what);
        if (next_goal_ < goals_.size() && what.starts_with(goals_[next_goal_].event)) ++next_goal_;
    }

    // What changed since the last look, as game events.
    void observe() {
        const worm_state& w = worm;
        const bool playing = life_over == 0 && w.lives > 0;
        if (playing && !in_game_) {
            in_game_ = true;
            seen_ = false;
            over_at_ = 0;
            quit_sent_ = false;
        }
        if (seen_ && in_game_) {
            const int dc = std::abs(int(w.seg_col[0]) - int(last_.seg_col[0]));
            const int dr = std::abs(int(w.seg_row[0]) - int(last_.seg_row[0]));
            if (w.level == last_.level + 1) event("stairs down");
            if (w.level + 1 == last_.level) event("stairs up");
            const int tnt = tnt_cells(last_.level);
            const bool blast = w.level == last_.level && tnt < last_tnt_;
            if (blast) event(w.lives < last_.lives ? "tnt fatal" : "tnt survived");
            if (w.lives < last_.lives && !blast)
                event(w.time_left == 0 ? "time out" : last_.lives - w.lives == 1 ? "body" : "quit");
            if (w.score == last_.score + 100) event("food");
            if (w.score == last_.score + 250) event("mega food");
            if (w.time_left > last_.time_left) event("extra time");
            if (w.level == last_.level && w.lives == last_.lives && dc + dr > 1) {
                const bool from_border = on_border(last_.seg_col[0] + (w.dir == 2) - (w.dir == 4),
                                                   last_.seg_row[0] + (w.dir == 3) - (w.dir == 1));
                event(from_border ? "transporter border" : "transporter inside");
            }
            if (w.dir != last_.dir && w.dir != sent_dir_ && demo_mode == 0 && dc + dr <= 1)
                event("wall bounce");
            events.insert("level " + std::to_string(w.level));
        }
        if (in_game_ && w.lives == 0 && life_over != 0) {
            in_game_ = false;
            if (over_at_ == 0) over_at_ = now_us();
        }
        last_ = w;
        last_tnt_ = tnt_cells(w.level);
        sent_dir_ = 0;
        seen_ = true;
    }

    static bool safe(std::uint8_t code) {
        return code == CELL_EMPTY || code == CELL_FOOD || code == CELL_MEGA_FOOD ||
               code == CELL_EXTRA_TIME;
    }

    // With no goal in reach: the way with the most room behind it, straight on if it ties.
    static int roomiest() {
        const int level = worm.level;
        const int dc[5] = {0, 0, 1, 0, -1}, dr[5] = {0, -1, 0, 1, 0};
        int best = 0, best_room = 0;
        for (int k = 0; k < 4; ++k) {
            const int d = (worm.dir - 1 + k) % 4 + 1;
            const int sc = worm.seg_col[0] + dc[d], sr = worm.seg_row[0] + dr[d];
            if (!grid::in_playfield(sc, sr) || !safe(grid::effective(level, sc, sr))) continue;
            std::array<bool, PLAY_COLS * MAZE_ROWS> seen{};
            std::deque<std::pair<int, int>> todo{{sc, sr}};
            seen[sc * MAZE_ROWS + sr] = true;
            int room = 0;
            while (!todo.empty()) {
                auto [c, r] = todo.front();
                todo.pop_front();
                ++room;
                for (int e = 1; e <= 4; ++e) {
                    const int nc = c + dc[e], nr = r + dr[e];
                    if (!grid::in_playfield(nc, nr) || seen[nc * MAZE_ROWS + nr]) continue;
                    if (!safe(grid::effective(level, nc, nr))) continue;
                    seen[nc * MAZE_ROWS + nr] = true;
                    todo.emplace_back(nc, nr);
                }
            }
            if (room > best_room) {
                best = d;
                best_room = room;
            }
        }
        return best;
    }

    // The first step towards the nearest cell of the goal; 0 if there is none.
    int way() const {
        if (next_goal_ >= goals_.size()) return 0;
        const goal& g = goals_[next_goal_];
        const int level = worm.level;
        const int hc = worm.seg_col[0], hr = worm.seg_row[0];
        if (!grid::in_playfield(hc, hr)) return 0;
        std::array<int, PLAY_COLS * MAZE_ROWS> first{};
        first.fill(-1);
        std::deque<std::pair<int, int>> todo;
        first[hc * MAZE_ROWS + hr] = 0;
        todo.emplace_back(hc, hr);
        const int dc[5] = {0, 0, 1, 0, -1}, dr[5] = {0, -1, 0, 1, 0};
        while (!todo.empty()) {
            auto [c, r] = todo.front();
            todo.pop_front();
            for (int d = 1; d <= 4; ++d) {
                const int nc = c + dc[d], nr = r + dr[d];
                if (!grid::in_playfield(nc, nr)) continue;
                int& seen = first[nc * MAZE_ROWS + nr];
                if (seen != -1) continue;
                const std::uint8_t code = grid::effective(level, nc, nr);
                const int via = first[c * MAZE_ROWS + r] == 0 ? d : first[c * MAZE_ROWS + r];
                const bool placed =
                    g.at == where::anywhere || (g.at == where::border) == on_border(nc, nr);
                if (code == g.code && placed) return via;
                if (!safe(code)) continue;
                seen = via;
                todo.emplace_back(nc, nr);
            }
        }
        return 0;
    }
};

const goal FOOD{CELL_FOOD, where::anywhere, "food"};
const goal MEGA{CELL_MEGA_FOOD, where::anywhere, "mega food"};
const goal DOWN{CELL_DOWNSTAIRS, where::anywhere, "stairs down"};
const goal UP{CELL_UPSTAIRS, where::anywhere, "stairs up"};
const goal TNT{CELL_TNT, where::anywhere, "tnt"};
const goal TIME{CELL_EXTRA_TIME, where::anywhere, "extra time"};
const goal PORT_BORDER{CELL_TRANSPORTER, where::border, "transporter border"};
const goal PORT_INSIDE{CELL_TRANSPORTER, where::inside, "transporter inside"};
const goal TNT_FATAL{CELL_TNT, where::anywhere, "tnt fatal"};

std::vector<goal> repeat(const goal& g, int n) {
    return std::vector<goal>(static_cast<std::size_t>(n), g);
}
std::vector<goal> join(std::initializer_list<std::vector<goal>> parts) {
    std::vector<goal> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<game_plan> plans() {
    constexpr std::uint8_t ESC = 27;
    std::vector<game_plan> p;
    // Down every level to the last, with the speed at its fastest.
    p.push_back({"descent",
                 {"/V", "/3"},
                 0,
                 {{500, 'p', 0}},
                 join({{TIME, FOOD, MEGA}, repeat(DOWN, 10)})});
    // Down, back up, down again: both kinds of stairs.
    p.push_back(
        {"stairs-up", {"/V"}, 7, {{500, 'p', 0}}, join({repeat(DOWN, 3), {UP, DOWN, DOWN}})});
    // Transporters: one inside on the way down, then on the fourth level one on the border;
    // the worm then wanders there until the clock runs out.
    p.push_back({"transporters",
                 {"/E", "/3"},
                 11,
                 {{500, 'p', 0}},
                 join({repeat(DOWN, 2), {PORT_INSIDE, DOWN, PORT_BORDER}}),
                 true,
                 true});
    // TNT early, when a blast takes a short worm whole, then after a meal, when it does not.
    p.push_back(
        {"tnt-fatal", {"/V", "/3"}, 3, {{500, 'p', 0}}, join({repeat(DOWN, 5), {TNT_FATAL}})});
    p.push_back({"tnt-survived",
                 {"/V", "/3"},
                 4,
                 {{500, 'p', 0}},
                 join({{DOWN}, repeat(FOOD, 15), {TNT}})});
    // Pause, the speeds and the music keys in a game in the CGA mode.
    p.push_back({"keys-cga",
                 {"/C"},
                 5,
                 {{500, 'p', 0},
                  {3000, ' ', 0},
                  {6000, '1', 0},
                  {9000, '3', 0},
                  {11000, 'm', 0},
                  {14000, '2', 0},
                  {15000, 'M', 0},
                  {18000, 0, 59},
                  {25000, ESC, 0}},
                 repeat(FOOD, 80)});
    // Left alone, the worm bounces off the walls until the clock runs out.
    p.push_back({"time-out", {"/E", "/3"}, 2, {{500, 'p', 0}}, {TIME, FOOD, FOOD}, true, true});
    // No key at the menu: the demo; one for each start level (the seconds decide).
    for (int level = 0; level < 6; ++level) {
        static const char* const NAMES[] = {"demo-0", "demo-1", "demo-2",
                                            "demo-3", "demo-4", "demo-5"};
        p.push_back({NAMES[level], {level % 2 == 0 ? "/V" : "/C"}, -1 - level, {}, {}, false});
    }
    return p;
}

struct recorded {
    int status = -1;
    std::set<std::string> events;
    std::string missed;
    std::uint64_t end_us = 0;
};

recorded record_game(const game_plan& plan, const std::string& rec, const std::string& trace) {
    reset_program();
    player machine((CALENDAR_BASE_S + plan.calendar_s) * 1'000'000, plan.goals, plan.steer,
                   plan.runs_out);
    for (const key_at& k : plan.keys) machine.press(k.ms, k.ascii, k.scan);
    machine.set_time_limit_ms(15ULL * 60 * 1000);
    host::install(&machine);
    replay::session_options o;
    o.record = rec;
    o.trace = trace;
    std::vector<std::string> text = {"zarpel"};
    text.insert(text.end(), plan.args.begin(), plan.args.end());
    std::vector<char*> args;
    for (auto& a : text) args.push_back(a.data());
    args.push_back(nullptr);
    recorded r;
    try {
        r.status = replay::run_program_session(o, static_cast<int>(text.size()), args.data());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: the session failed: %s\n", plan.name, e.what());
    }
    host::install(nullptr);
    r.events = machine.events;
    r.missed = machine.missed();
    r.end_us = machine.now_us();
    return r;
}

// The level on the trace's first line.
int first_level(const std::string& trace) {
    std::FILE* f = std::fopen(trace.c_str(), "r");
    if (f == nullptr) return -1;
    char line[512] = {};
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    const char* at = got ? std::strstr(line, " level=") : nullptr;
    return at == nullptr ? -1 : std::atoi(at + 7);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR [NAME...]\n", argv[0]);
        return 2;
    }
    if (!fs::exists("WORMSCRN.DAT")) {
        std::fprintf(stderr, "%s: run it in the build folder, beside WORMSCRN.DAT\n", argv[0]);
        return 2;
    }
    const fs::path out = fs::absolute(argv[1]);
    fs::create_directories(out);
    const std::set<std::string> only(argv + 2, argv + argc);
    int failures = 0;
    for (game_plan plan : plans()) {
        if (!only.empty() && only.count(plan.name) == 0) continue;
        const std::string rec = (out / (std::string(plan.name) + ".zrec")).string();
        const std::string trace = (out / (std::string(plan.name) + ".trace")).string();
        recorded r;
        if (plan.calendar_s < 0) {
            // A demo: the first calendar second from the base that starts it on its level.
            const int want = static_cast<int>(-plan.calendar_s - 1);
            // Level 5 comes only from the top random number, 32767: of the 65536 seeds, the
            // seconds 8405 after the base give it, less the menu's wait before the demo.
            const std::int64_t from = want == 5 ? 8405 - 40 : 0;
            for (plan.calendar_s = from; plan.calendar_s < from + 200; ++plan.calendar_s) {
                r = record_game(plan, rec, trace);
                if (first_level(trace) == want) break;
            }
        } else {
            r = record_game(plan, rec, trace);
        }
        std::string shown;
        for (const auto& e : r.events) shown += (shown.empty() ? "" : ", ") + e;
        std::printf("%s: status %d, %.1f s; %s\n", plan.name, r.status, double(r.end_us) / 1e6,
                    shown.c_str());

        // It must play back as it was recorded.
        reset_program();
        replay::playback_settings s;
        s.expected_trace = trace;
        const replay::playback_result p = replay::play_headless(rec, s);
        if (!r.missed.empty()) {
            // The game no longer shows what it is there for: change its plan.
            std::printf("  FAILED: the player never got to %s\n", r.missed.c_str());
            ++failures;
        }
        if (r.status != 0 || !p.ok) {
            std::printf("  FAILED: %s\n", p.error.c_str());
            if (p.diverged)
                std::printf("  expected: %s\n  got:      %s\n", p.first_difference.expected.c_str(),
                            p.first_difference.got.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
