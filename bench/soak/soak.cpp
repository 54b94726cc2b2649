// The soak run: thousands of whole games on the headless machine, back to back in one
// process, the way a long session at the desktop plays them. Demo games with the
// autopilot; play games with random keys, and with a player who now and then heads for
// the stairs down, so that every level is played. After every game each maze cell must
// be as loaded or changed by the rules; at the end the heap must be where it was after the
// first thousand games. Any broken property stops the run with its reason.
//
//   zarpel_soak [--demo N] [--play N] [--seed S] [--maze FILE] [--quiet]
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

// Under AddressSanitizer its allocator tells the bytes in use, quarantine left out.
#if defined(__SANITIZE_ADDRESS__)
#define ZARPEL_HEAP_FIGURES 1
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZARPEL_HEAP_FIGURES 1
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif
#endif

#include "fuzz/fuzz_support.h"
#include "game/maze_format.h"
#include "game/rules.h"
#include "platform/graphics.h"
#include "platform/host.h"
#include "screens/screens.h"
#include "shell/shell.h"
#include "sound/sound.h"

namespace {

using namespace zarpel;

constexpr std::int64_t CALENDAR_BASE_S = 1'767'268'800;
constexpr std::uint64_t GAME_LIMIT_MS = 30ULL * 60 * 1000;  // far beyond any countdown

constexpr std::uint8_t SCAN_UP = 72, SCAN_RIGHT = 77, SCAN_DOWN = 80, SCAN_LEFT = 75;
constexpr std::uint8_t ARROWS[5] = {0, SCAN_UP, SCAN_RIGHT, SCAN_DOWN, SCAN_LEFT};

// A player at the keyboard: presses keys at random moments, and, when told to, steers for
// the nearest stairs down along a shortest free path. The keys are made up as the game
// runs, so the machine asks for them rather than reading a script.
class player_machine : public fuzz::bounded_machine {
  public:
    player_machine(std::int64_t calendar_us, std::uint32_t seed, bool plays, int seeks_percent)
        : bounded_machine(calendar_us), rng_(seed), plays_(plays), seeks_percent_(seeks_percent) {}

    bool poll_key(zarpel::host::key_event& out) override {
        // Whatever is scripted comes first; the bound on polls without time stays in force.
        if (bounded_machine::poll_key(out)) return true;
        if (!plays_ || now_us() < next_us_) return false;
        // A player heading for the stairs steers at every turn; one who plays at random
        // presses now and then.
        next_us_ =
            seeks_percent_ > 50
                ? now_us() + 1
                : now_us() + 1000 * std::uniform_int_distribution<std::uint64_t>(50, 1500)(rng_);
        out = choose();
        return true;
    }

    void wait_until(std::uint64_t deadline_us) override {
        // The pause waits for a key: the player presses one a little later.
        if (deadline_us == std::numeric_limits<std::uint64_t>::max() && keys_left() == 0) {
            const std::uint64_t at_ms =
                now_us() / 1000 + std::uniform_int_distribution<int>(200, 3000)(rng_);
            press(at_ms, 0, ARROWS[std::uniform_int_distribution<int>(1, 4)(rng_)]);
        }
        bounded_machine::wait_until(deadline_us);
    }

  private:
    std::mt19937 rng_;
    bool plays_;
    int seeks_percent_;
    std::uint64_t next_us_ = 0;

    zarpel::host::key_event choose() {
        const int roll = std::uniform_int_distribution<int>(0, 99)(rng_);
        if (roll < seeks_percent_) {
            const int dir = way_down();
            if (dir != 0) return {0, ARROWS[dir]};
            // No way down from here: a turn to either side, never back into the body.
            const int side = (worm.dir + (roll % 2 == 0 ? 0 : 2)) % 4 + 1;
            return {0, ARROWS[side]};
        }
        const int pick = std::uniform_int_distribution<int>(0, 99)(rng_);
        if (pick < 80) return {0, ARROWS[1 + pick % 4]};
        if (pick < 83) return {' ', 0};
        if (pick < 88) return {static_cast<std::uint8_t>("123"[pick % 3]), 0};
        if (pick < 92) return {'m', 0};
        if (pick < 93) return {0, 59};  // F1: read and ignored
        if (pick < 94) return {27, 0};  // now and then the player gives up
        return {0, ARROWS[1 + pick % 4]};
    }

    // The first step of a shortest path from the head to stairs down over cells the worm
    // can enter safely; 0 when there is none.
    static int way_down() {
        const int level = worm.level;
        if (level < 0 || level >= MAZE_LEVELS - 1) return 0;
        const level_record& lv = maze_table[level];
        std::array<int, PLAY_COLS * MAZE_ROWS> first{};
        first.fill(-1);
        std::deque<std::pair<int, int>> todo;
        const int hc = worm.seg_col[0], hr = worm.seg_row[0];
        if (hc >= PLAY_COLS || hr >= MAZE_ROWS) return 0;
        first[hc * MAZE_ROWS + hr] = 0;
        todo.emplace_back(hc, hr);
        const int dc[5] = {0, 0, 1, 0, -1}, dr[5] = {0, -1, 0, 1, 0};
        while (!todo.empty()) {
            auto [c, r] = todo.front();
            todo.pop_front();
            for (int d = 1; d <= 4; ++d) {
                const int nc = c + dc[d], nr = r + dr[d];
                if (nc < 0 || nc >= PLAY_COLS || nr < 0 || nr >= MAZE_ROWS) continue;
                int& seen = first[nc * MAZE_ROWS + nr];
                if (seen != -1) continue;
                const std::uint8_t code = lv.cell(nc, nr);
                const int via = first[c * MAZE_ROWS + r] == 0 ? d : first[c * MAZE_ROWS + r];
                if (code == CELL_DOWNSTAIRS) return via;
                const bool free = code == CELL_EMPTY || code == CELL_FOOD ||
                                  code == CELL_MEGA_FOOD || code == CELL_EXTRA_TIME;
                if (!free) continue;
                seen = via;
                todo.emplace_back(nc, nr);
            }
        }
        return 0;
    }
};

struct options {
    long demo = 10'000;
    long play = 1'000;
    std::uint32_t seed = 1;
    std::string maze;
    bool quiet = false;
};

struct figures {
    long games = 0;
    long ended_by_limit = 0;
    std::uint64_t virtual_ms = 0;
    std::array<long, MAZE_LEVELS> levels_played{};
    std::array<long, 4> modes{};  // VGA, CGA, EGA
};

long vm_kb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0) return std::strtol(line.c_str() + n + 1, nullptr, 10);
    return -1;
}

// The peak resident size starts again from the current size.
void reset_peak_rss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::size_t live_heap_bytes() {
#ifdef ZARPEL_HEAP_FIGURES
    return __sanitizer_get_current_allocated_bytes();
#else
    return 0;
#endif
}

void one_game(std::uint32_t game_seed, bool demo, const std::vector<std::uint8_t>& plain,
              figures& f) {
    std::mt19937 rng(game_seed);
    reset_program();
    const std::int64_t calendar_us =
        (CALENDAR_BASE_S + std::uniform_int_distribution<std::int64_t>(0, 10'000'000)(rng)) *
            1'000'000 +
        std::uniform_int_distribution<std::int64_t>(0, 999'999)(rng);
    const int seeks[] = {0, 30, 100};
    player_machine machine(calendar_us, rng(), !demo,
                           demo ? 0 : seeks[std::uniform_int_distribution<int>(0, 2)(rng)]);
    machine.set_time_limit_ms(GAME_LIMIT_MS);
    host::install(&machine);

    const int video = std::uniform_int_distribution<int>(0, 2)(rng);
    std::string a0 = "ZARPEL", a1 = "/V", a2 = "/2", a3 = "WORD";
    a1[1] = "VCE"[video];
    a2[1] = "123"[std::uniform_int_distribution<int>(0, 2)(rng)];
    if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) a3 = "/M";
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    start_up(4, argv);
    setup_screens();
    ++f.modes[std::size_t(video)];

    demo_mode = demo ? 1 : 0;
    bool settled = false;
    try {
        run_game(worm);
        settled = true;
    } catch (const host::script_exhausted&) {
        ++f.ended_by_limit;
    }
    fuzz::check_cells_after_game(plain, settled);
    if (demo_mode != 0 || (settled && title_dirty != 1))
        fuzz::fail("the game did not leave the flags as it should");

    // A level was played when any of its cells changed.
    const auto* now = reinterpret_cast<const std::uint8_t*>(maze_table);
    for (int level = 0; level < MAZE_LEVELS; ++level) {
        const std::size_t base = std::size_t(level) * LEVEL_RECORD_SIZE;
        if (std::memcmp(now + base, plain.data() + base, LEVEL_RECORD_SIZE) != 0)
            ++f.levels_played[level];
    }
    f.virtual_ms += machine.now_us() / 1000;
    ++f.games;

    free_tile_images();
    closegraph();
    host::install(nullptr);
}

void print_stage(const char* what, const options& o, long rss_kb, std::size_t heap) {
    if (o.quiet) return;
    std::printf("%-22s peak RSS %6ld KB", what, rss_kb);
#ifdef ZARPEL_HEAP_FIGURES
    std::printf(", live heap %8zu bytes", heap);
#else
    (void)heap;
#endif
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--demo")
            o.demo = std::strtol(value(), nullptr, 10);
        else if (a == "--play")
            o.play = std::strtol(value(), nullptr, 10);
        else if (a == "--seed")
            o.seed = static_cast<std::uint32_t>(std::strtoul(value(), nullptr, 10));
        else if (a == "--maze")
            o.maze = value();
        else if (a == "--quiet")
            o.quiet = true;
        else {
            std::fprintf(
                stderr,
                "usage: zarpel_soak [--demo N] [--play N] [--seed S] [--maze FILE] [--quiet]\n");
            return 2;
        }
    }
    if (!o.maze.empty()) setenv("ZARPEL_SHIPPED_MAZE", o.maze.c_str(), 1);
    const std::vector<std::uint8_t> file = fuzz::shipped_maze_file();
    std::vector<std::uint8_t> plain = file;
    mazefile::scramble_grids(plain.data());
    fuzz::enter_private_folder();
    fuzz::write_maze_file(file.data(), file.size());

    if (!o.quiet) {
        // Printed before any figure is taken, so that the output's buffer is not counted.
        std::printf("soak: %ld demo and %ld play games, seed %u\n", o.demo, o.play, o.seed);
        std::fflush(stdout);
    }
    // Play games are spread among the demo games, so that both kinds run early and late.
    const long total = o.demo + o.play;
    const long stage = std::min<long>(1000, std::max<long>(1, total / 10));
    figures f;
    long rss_first = -1;
    std::size_t heap_first = 0;
    const auto started = std::chrono::steady_clock::now();
    long played = 0;
    for (long i = 0; i < total; ++i) {
        const bool demo = o.play == 0 || (i * o.play / total == (i + 1) * o.play / total);
        if (!demo) ++played;
        one_game(o.seed * 2'654'435'761u + static_cast<std::uint32_t>(i), demo, plain, f);
        if (i + 1 == stage) {
            rss_first = vm_kb("VmHWM:");
            heap_first = live_heap_bytes();
            print_stage("first games:", o, rss_first, heap_first);
        }
        if (i + 1 == total - stage) reset_peak_rss();
    }
    const long rss_last = vm_kb("VmHWM:");
    const std::size_t heap_last = live_heap_bytes();
    print_stage("last games:", o, rss_last, heap_last);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    if (!o.quiet) {
        std::printf("games: %ld (%ld demo, %ld play), %ld cut by the time limit\n", f.games,
                    f.games - played, played, f.ended_by_limit);
        std::printf("virtual time played: %.1f h; wall time %.1f s\n", double(f.virtual_ms) / 3.6e6,
                    seconds);
        std::printf("video modes: VGA %ld, CGA %ld, EGA %ld\n", f.modes[0], f.modes[1], f.modes[2]);
        std::printf("games that played on level:");
        for (int level = 0; level < MAZE_LEVELS; ++level)
            std::printf(" %d:%ld", level + 1, f.levels_played[level]);
        std::printf("\n");
    }
    // The heap after the last games is the heap after the first: nothing piles up from game
    // to game. (Without the allocator's figures both read 0.)
    if (heap_last > heap_first + 64 * 1024) {
        std::fprintf(stderr, "the live heap grew from %zu to %zu bytes\n", heap_first, heap_last);
        return 1;
    }
    if (f.ended_by_limit != 0) {
        std::fprintf(stderr, "%ld games never ended\n", f.ended_by_limit);
        return 1;
    }
    return 0;
}
