#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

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

namespace {

constexpr int DC[5] = {0, 0, 1, 0, -1};
constexpr int DR[5] = {0, -1, 0, 1, 0};

int opposite(int dir) {
    return dir > 2 ? dir - 2 : dir + 2;
}

struct spot {
    int col, row;
    bool operator==(const spot&) const = default;
};

spot ahead(spot p, int dir, int n = 1) {
    return {p.col + DC[dir] * n, p.row + DR[dir] * n};
}

spot mirror(spot p) {
    return {38 - p.col, 22 - p.row};
}

bool inside_border(spot p) {
    return p.col >= 1 && p.col <= PLAY_COLS - 2 && p.row >= 1 && p.row <= MAZE_ROWS - 2;
}

class trap_builder {
  public:
    explicit trap_builder(std::vector<std::uint8_t>& plain) : plain_(plain) {}

    void build(const trap_recipe& r) {
        const int kind = r.kind % 4;
        int level = r.level % MAZE_LEVELS;
        if (kind == 2) level = r.level % (MAZE_LEVELS - 1);  // the pair needs the next level
        int open = (r.variant & 3) + 1;
        const int way_in = (r.variant >> 2) & 3;
        spot p{1 + r.a % (PLAY_COLS - 2), 1 + r.b % (MAZE_ROWS - 2)};

        if (way_in == 3 && kind >= 2) {
            // The worm walks out of the start straight into a transporter two cells ahead;
            // the pocket is where it comes out.
            const std::uint8_t* rec = plain_.data() + mazefile::record_offset(level);
            const spot start{rec[mazefile::START_COL_OFFSET], rec[mazefile::START_ROW_OFFSET]};
            const std::uint8_t d = rec[mazefile::START_DIR_OFFSET];
            const int dir = d >= 1 && d <= 4 ? d : DIR_RIGHT;
            const spot t = ahead(start, dir, 2);
            const spot m = mirror(t);
            put(level, ahead(start, dir), CELL_EMPTY);
            put(level, t, CELL_TRANSPORTER);
            p = ahead(m, inside_border(m) ? opposite(dir) : dir);
        }

        switch (kind) {
            case 0: {
                const spot centre{19, 11};
                p = ahead(centre, opposite(open));
                cleared_.push_back({level, centre});
                put(level, centre, CELL_TRANSPORTER);
                pocket(level, p, open);
                break;
            }
            case 1:
                if ((r.variant & 1) != 0) {
                    const int row = 1 + r.b % (MAZE_ROWS - 2);
                    p = {1, row};
                    open = DIR_LEFT;
                    put(level, {0, row}, CELL_TRANSPORTER);
                    put(level, {38, 22 - row}, CELL_TRANSPORTER);
                    pocket(level, p, DIR_LEFT);
                    pocket(level, {37, 22 - row}, DIR_RIGHT);
                } else {
                    const int col = 1 + r.a % (PLAY_COLS - 2);
                    p = {col, 1};
                    open = DIR_UP;
                    put(level, {col, 0}, CELL_TRANSPORTER);
                    put(level, {38 - col, 22}, CELL_TRANSPORTER);
                    pocket(level, p, DIR_UP);
                    pocket(level, {38 - col, 21}, DIR_DOWN);
                }
                break;
            case 2: {
                if (!inside_border(ahead(p, open, 2))) open = opposite(open);
                const spot stairs = ahead(p, open);
                put(level, stairs, CELL_DOWNSTAIRS);
                put(level + 1, stairs, CELL_UPSTAIRS);
                pocket(level, p, open);
                pocket(level + 1, ahead(p, open, 2), opposite(open));
                break;
            }
            default: {
                // In at q moving `open`, out one step back from q's mirror image, moving the
                // other way; from there the mirror image is the way back.
                const spot q = ahead(p, open);
                put(level, q, CELL_TRANSPORTER);
                put(level, mirror(q), CELL_TRANSPORTER);
                pocket(level, p, open);
                pocket(level, ahead(mirror(q), opposite(open)), open);
                break;
            }
        }

        // Ways in, through the wall across from the open side. A transporter into a pocket at
        // the end of a row or column would stand in the wall of the other pocket.
        const int side = opposite(open);
        int entry = way_in == 3 ? (kind < 2 ? 1 : 0) : way_in;
        if (kind == 1 && entry == 1) entry = 2;
        if (entry == 1) {
            // Entered moving `side`, a transporter comes out one step back from its mirror
            // image, the wall: onto the pocket.
            const spot t = mirror(ahead(p, side));
            cleared_.push_back({level, t});
            put(level, t, CELL_TRANSPORTER);
            put(level, ahead(t, opposite(side)), CELL_EMPTY);
        } else if (entry == 2) {
            // Stairs at the wall's cell of the level above (or below, from level 1), taken
            // towards the pocket.
            const int from = level > 0 ? level - 1 : level + 1;
            const spot s = ahead(p, side);
            cleared_.push_back({from, s});
            put(from, s, level > 0 ? CELL_DOWNSTAIRS : CELL_UPSTAIRS);
            put(from, ahead(s, side), CELL_EMPTY);
        }

        if ((r.variant & 16) != 0 && !walls_.empty()) {
            const auto& [wl, w] = walls_[std::size_t(r.variant >> 5 & 3) % walls_.size()];
            put(wl, w, (r.variant & 128) != 0 ? CELL_FOOD : CELL_EMPTY);
        }

        // Open ground first, so that what stood around a pocket does not decide the case
        // (an item where stairs set the worm down, say); then the trap.
        for (const auto& [level_cleared, p_cleared] : cleared_)
            for (int dc = -2; dc <= 2; ++dc)
                for (int dr = -2; dr <= 2; ++dr) {
                    const spot c{p_cleared.col + dc, p_cleared.row + dr};
                    if (inside_border(c)) write(level_cleared, c, CELL_EMPTY);
                }
        for (const auto& [level_put, p_put, code] : puts_) write(level_put, p_put, code);
    }

  private:
    std::vector<std::uint8_t>& plain_;
    std::vector<std::pair<int, spot>> walls_;
    std::vector<std::pair<int, spot>> cleared_;
    struct change {
        int level;
        spot p;
        std::uint8_t code;
    };
    std::vector<change> puts_;

    void put(int level, spot p, std::uint8_t code) { puts_.push_back({level, p, code}); }

    void write(int level, spot p, std::uint8_t code) {
        if (level < 0 || level >= MAZE_LEVELS || p.col < 0 || p.col >= PLAY_COLS || p.row < 0 ||
            p.row >= MAZE_ROWS)
            return;
        plain_[mazefile::cell_offset(level, p.col, p.row)] = code;
    }

    // The cell empty, walls on every side but the open one.
    void pocket(int level, spot p, int open) {
        cleared_.push_back({level, p});
        put(level, p, CELL_EMPTY);
        for (int d = 1; d <= 4; ++d) {
            if (d == open) continue;
            put(level, ahead(p, d), CELL_WALL);
            walls_.push_back({level, ahead(p, d)});
        }
    }
};

}  // namespace

void build_trap(std::vector<std::uint8_t>& plain, const trap_recipe& r) {
    trap_builder(plain).build(r);
}

}  // namespace zarpel::fuzz
