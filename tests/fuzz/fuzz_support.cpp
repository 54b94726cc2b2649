#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "game/maze_layout.h"
#include "game/world.h"
#include "platform/dos.h"
#include "platform/host.h"

#ifndef ZARPEL_SHIPPED_MAZE
#define ZARPEL_SHIPPED_MAZE "WORMSCRN.DAT"
#endif

namespace zarpel::fuzz {

namespace {

// With the sound off a food pellet or a bounce takes no time at all, so a few thousand
// polls in a row without time passing are a game; this many is a loop.
constexpr std::uint64_t MAX_POLLS_WITHOUT_TIME = 200'000;

}  // namespace

void enter_private_folder() {
    static bool done = false;
    if (done) return;
    char name[] = "/tmp/zarpel-fuzz-XXXXXX";
    if (::mkdtemp(name) == nullptr || ::chdir(name) != 0) fail("cannot make a private folder");
    done = true;
}

void write_maze_file(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen("WORMSCRN.DAT", "wb");
    if (f == nullptr) fail("cannot write WORMSCRN.DAT");
    if (size != 0 && std::fwrite(data, 1, size, f) != size) fail("cannot write WORMSCRN.DAT");
    std::fclose(f);
}

const std::vector<std::uint8_t>& shipped_maze_file() {
    static const std::vector<std::uint8_t> bytes = [] {
        const char* path = std::getenv("ZARPEL_SHIPPED_MAZE");
        if (path == nullptr) path = ZARPEL_SHIPPED_MAZE;
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
        if (b.size() != std::size_t(mazefile::FILE_SIZE))
            fail(std::string("no shipped maze file at ") + path);
        return b;
    }();
    return bytes;
}

void fail(const std::string& what) {
    std::fprintf(stderr, "zarpel fuzz: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

bool bounded_machine::poll_key(zarpel::host::key_event& out) {
    // The game's own guard: it has run that many ticks in a row without a wait, which no
    // game does, and has started to wait a millisecond a tick.
    if (timeless_ticks >= TIMELESS_TICKS_BOUND)
        fail("the game ran " + std::to_string(TIMELESS_TICKS_BOUND) +
             " ticks in a row with no time passing (level " + std::to_string(worm.level) +
             ", head (" + std::to_string(worm.seg_col[0]) + ", " + std::to_string(worm.seg_row[0]) +
             "), direction " + std::to_string(worm.dir) + ")");
    if (now_us() != last_now_) {
        last_now_ = now_us();
        polls_since_ = 0;
    } else if (++polls_since_ > MAX_POLLS_WITHOUT_TIME) {
        fail("the program polls the keyboard in a loop while no time passes (at " +
             std::to_string(now_us() / 1000) + " ms, level " + std::to_string(worm.level) +
             ", head (" + std::to_string(worm.seg_col[0]) + ", " + std::to_string(worm.seg_row[0]) +
             "))");
    }
    return headless::poll_key(out);
}

void bounded_machine::present(const zarpel::host::frame& f) {
    if (f.width <= 0 || f.height <= 0 || f.colors <= 0 || f.colors > 256)
        fail("a picture of no sensible shape");
    const std::size_t n = std::size_t(f.width) * std::size_t(f.height);
    // The palettes hold 4, 16 or 256 colours: one pass of OR tells whether any pixel is out.
    std::uint64_t all = 0;
    std::size_t at = 0;
    for (; at + 8 <= n; at += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, f.pixels + at, 8);
        all |= eight;
    }
    for (; at < n; ++at) all |= f.pixels[at];
    all |= all >> 32;
    all |= all >> 16;
    all |= all >> 8;
    if ((all & 0xFF) >= std::uint64_t(f.colors))
        for (std::size_t i = 0; i < n; ++i)
            if (f.pixels[i] >= f.colors)
                fail("pixel (" + std::to_string(i % std::size_t(f.width)) + ", " +
                     std::to_string(i / std::size_t(f.width)) + ") shows colour " +
                     std::to_string(f.pixels[i]) + " of a " + std::to_string(f.colors) +
                     "-colour palette");
    headless::present(f);
}

void check_cells_after_game(const std::vector<std::uint8_t>& loaded, bool settled) {
    const auto* now = reinterpret_cast<const std::uint8_t*>(maze_table);
    auto where = [](int level, int col, int row) {
        return "level " + std::to_string(level) + " cell (" + std::to_string(col) + ", " +
               std::to_string(row) + ")";
    };
    for (int level = 0; level < MAZE_LEVELS; ++level) {
        const std::size_t base = mazefile::record_offset(level);
        if (std::memcmp(now + base, loaded.data() + base, mazefile::CELLS_OFFSET) != 0)
            fail("the header of level " + std::to_string(level) + " changed");
        for (int col = 0; col < MAZE_COLS; ++col)
            for (int row = 0; row < MAZE_ROWS; ++row) {
                const std::size_t at = mazefile::cell_offset(level, col, row);
                const std::uint8_t was = loaded[at], is = now[at];
                if (was == is) continue;
                const bool fixed = col >= PLAY_COLS || was == CELL_WALL ||
                                   was == CELL_TRANSPORTER || was == CELL_DOWNSTAIRS ||
                                   was == CELL_UPSTAIRS;
                if (fixed || (is != CELL_EMPTY && is != CELL_WORM))
                    fail(where(level, col, row) + " held " + std::to_string(was) +
                         " and now holds " + std::to_string(is));
                if (is == CELL_WORM && settled) {
                    bool covered = false;
                    if (level == worm.level)
                        for (int i = 0; i <= worm.grown && i < SEG_SLOTS; ++i)
                            covered = covered || (worm.seg_col[i] == col && worm.seg_row[i] == row);
                    if (!covered)
                        fail(where(level, col, row) +
                             " is marked as the worm's but the worm is elsewhere");
                }
            }
    }
}

}  // namespace zarpel::fuzz
