// A whole game on the headless machine, from arbitrary bytes: changes to the shipped maze,
// the calendar second that seeds the game, the switches, and a timed script of keys. Any
// maze that the loader accepts must be safe to play: no fault, no endless loop, and no
// cell of the maze changed except by the rules (items taken, the worm's marks, blasts).
//
// Input: flags, four bytes of calendar seconds, one byte of sub-second, an edit count and
// three bytes per edit (offset high, offset low, value); with the TRAPS flag, a count (0 to
// 3) and five bytes per trap recipe (see fuzz_support.h); then (gap, key) pairs. Under
// libFuzzer a mutator of our own writes trap recipes into a quarter of the inputs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "game/maze_check.h"
#include "game/maze_format.h"
#include "game/rules.h"
#include "platform/graphics.h"
#include "platform/host.h"
#include "screens/screens.h"
#include "shell/shell.h"
#include "sound/sound.h"

namespace {

using namespace zarpel;

constexpr std::int64_t CALENDAR_BASE_S = 1'767'268'800;  // 2026-01-01 12:00 UTC
constexpr std::uint64_t GAME_LIMIT_MS = 15ULL * 60 * 1000;

// Flags.
constexpr int DEMO = 1 << 0;
constexpr int MUSIC_OFF = 1 << 1;
constexpr int TRAPS = 1 << 6;
constexpr int SECOND_GAME = 1 << 7;

// A value for a changed byte: in the grid mostly a meaningful cell code, so that the
// fuzzer spends its time on mazes the loader takes.
std::uint8_t edit_value(std::size_t offset, std::uint8_t v) {
    const std::size_t in_record = offset % mazefile::RECORD_SIZE;
    const bool playfield_cell =
        in_record >= std::size_t(mazefile::CELLS_OFFSET) &&
        in_record < mazefile::CELLS_OFFSET + mazefile::grid_index(PLAY_COLS, 0);
    if (playfield_cell && v < 243) return static_cast<std::uint8_t>(v % 9);
    return v;
}

struct key_choice {
    std::uint8_t ascii, scan;
};
// The keys a player uses in a game, arrows twice over; other bytes are taken as they are.
constexpr key_choice KEYS[] = {
    {0, 72},  {0, 77},  {0, 80},  {0, 75},  {0, 72},  {0, 77},  {0, 80},
    {0, 75},  {27, 0},  {'q', 0}, {' ', 0}, {'1', 0}, {'2', 0}, {'3', 0},
    {'m', 0}, {'M', 0}, {0, 59},  {0, 71},  {'Q', 0}, {'x', 0},
};
constexpr int KEY_CHOICES = sizeof KEYS / sizeof KEYS[0];

void start_graphics(std::uint8_t flags) {
    const char* video[] = {"/V", "/C", "/E", "/V"};
    const char* speed[] = {"/2", "/1", "/2", "/3"};
    std::string a0 = "ZARPEL", a1 = video[(flags >> 2) & 3], a2 = speed[(flags >> 4) & 3],
                a3 = (flags & MUSIC_OFF) != 0 ? "/M" : "WORD";
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    start_up(4, argv);
    setup_screens();
}

// One game; true when it ended by itself, false when the machine's time limit cut it.
bool play_one(const std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& plain,
              bool demo, bool& refused) {
    demo_mode = demo ? 1 : 0;
    refused = false;
    bool settled = false;
    try {
        run_game(worm);
        settled = true;
    } catch (const program_exit& e) {
        if (e.status != 1)
            fuzz::fail("the maze load ended with status " + std::to_string(e.status));
        refused = true;
    } catch (const host::script_exhausted&) {
    }
    const bool accepted = mazefile::check_file(file.data(), file.size()).empty();
    if (refused == accepted)
        fuzz::fail(accepted ? "the loader refused a maze that passes the checks"
                            : "the loader took a maze that fails the checks");
    if (!refused) fuzz::check_cells_after_game(plain, settled);
    return settled;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_private_folder();
    fuzz::shipped_maze_file();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::reader in(data, size);
    const std::uint8_t flags = in.byte();
    const std::uint32_t seconds = in.u32();
    const std::uint8_t fraction = in.byte();

    std::vector<std::uint8_t> plain = fuzz::shipped_maze_file();
    mazefile::scramble_grids(plain.data());
    for (int edits = in.byte(); edits > 0; --edits) {
        const std::size_t offset = std::size_t(in.byte() << 8 | in.byte()) % plain.size();
        plain[offset] = edit_value(offset, in.byte());
    }
    if ((flags & TRAPS) != 0)
        for (int recipes = in.byte() % 4; recipes > 0; --recipes) {
            fuzz::trap_recipe r{};
            r.kind = in.byte();
            r.level = in.byte();
            r.a = in.byte();
            r.b = in.byte();
            r.variant = in.byte();
            fuzz::build_trap(plain, r);
        }
    std::vector<std::uint8_t> file = plain;
    mazefile::scramble_grids(file.data());
    fuzz::write_maze_file(file.data(), file.size());

    reset_program();
    fuzz::bounded_machine machine((CALENDAR_BASE_S + seconds) * 1'000'000LL + fraction * 3'906LL);
    machine.set_time_limit_ms(GAME_LIMIT_MS);
    std::uint64_t at_ms = 0;
    while (in.left() >= 2) {
        at_ms += std::uint64_t{in.byte()} * 16;
        const std::uint8_t k = in.byte();
        if (k < KEY_CHOICES)
            machine.press(at_ms, KEYS[k].ascii, KEYS[k].scan);
        else
            machine.press(at_ms, k);
    }
    host::install(&machine);

    try {
        start_graphics(flags);
    } catch (const program_exit&) {
        fuzz::fail("start-up failed: " + machine.console());
    }
    bool refused = false;
    const bool settled = play_one(file, plain, (flags & DEMO) != 0, refused);
    // Every game loads the mazes afresh: what the first game changed is back for the second.
    if (settled && !refused && (flags & SECOND_GAME) != 0)
        play_one(file, plain, (flags & DEMO) != 0, refused);

    if (std::getenv("ZARPEL_FUZZ_VERBOSE") != nullptr)
        std::fprintf(stderr, "  %s after %llu ms, score %u, level %d%s\n",
                     refused   ? "refused"
                     : settled ? "ended"
                               : "cut",
                     static_cast<unsigned long long>(machine.now_us() / 1000), worm.score,
                     worm.level, refused ? (": " + machine.console()).c_str() : "");
    free_tile_images();
    closegraph();
    host::install(nullptr);
    return 0;
}

#ifdef ZARPEL_LIBFUZZER
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

// A quarter of the time: the music off, and a trap recipe added or one byte of one changed.
// The recipes sit after the edits, so the header is made whole first.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned seed) {
    std::minstd_rand rng(seed);
    if (rng() % 4 != 0) return LLVMFuzzerMutate(data, size, max_size);
    std::vector<std::uint8_t> v(data, data + size);
    if (v.size() < 7) v.resize(7, 0);
    const std::size_t recipes_at = 7 + 3 * std::size_t(v[6]);
    if (v.size() < recipes_at) v.resize(recipes_at, 0);
    auto random_recipe = [&rng] {
        std::vector<std::uint8_t> r(5);
        for (auto& b : r) b = static_cast<std::uint8_t>(rng());
        return r;
    };
    if ((v[0] & TRAPS) == 0 || v.size() == recipes_at) {
        v[0] = static_cast<std::uint8_t>(v[0] | TRAPS);
        auto r = random_recipe();
        r.insert(r.begin(), 1);
        v.insert(v.begin() + std::ptrdiff_t(recipes_at), r.begin(), r.end());
    } else {
        const int count = v[recipes_at] % 4;
        // The recipes the count names, whole, however short the input was.
        if (v.size() < recipes_at + 1 + 5 * std::size_t(count))
            v.resize(recipes_at + 1 + 5 * std::size_t(count), 0);
        if (count < 3 && rng() % 2 == 0) {
            auto r = random_recipe();
            v[recipes_at] = static_cast<std::uint8_t>(count + 1);
            v.insert(v.begin() + std::ptrdiff_t(recipes_at + 1 + 5 * std::size_t(count)), r.begin(),
                     r.end());
        } else {
            const std::size_t at =
                recipes_at + 1 + rng() % (5 * std::size_t(count > 0 ? count : 1));
            if (at >= v.size()) v.resize(at + 1, 0);
            v[at] = static_cast<std::uint8_t>(rng());
            if (count == 0) v[recipes_at] = 1;
        }
    }
    if (rng() % 4 != 0) v[0] = static_cast<std::uint8_t>(v[0] | MUSIC_OFF);
    if (v.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
    std::memcpy(data, v.data(), v.size());
    return v.size();
}
#endif
