/*
 * Builds test mazes directly in maze_table, and lays worms through the rules' own place_worm and
 * advance_worm. Other helpers compare worms, count cells, steer rand, slice the speaker log and
 * measure tunes. Tunes play on a scratch headless machine that is installed only for that call.
 * The test's machine is then installed again and the run-time services reset, so its clock and log
 * stay as they were. maze_folder makes a temporary folder current for its lifetime and writes the
 * maze file there, and table_bytes reads maze_table as raw file bytes.
 */
#include "rules_fixture.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "game/maze_format.h"
#include "support/temp_folder.h"

namespace zarpel::testing {

void wall_level(int level) {
    std::memset(maze_table[level].cells, CELL_WALL, sizeof maze_table[level].cells);
}

void open_level(int level) {
    wall_level(level);
    // Carves columns 1 to PLAY_COLS - 2, one vertical line each, over rows 1 to MAZE_ROWS - 2.
    // This leaves a ring of walls around the edge.
    for (int col = 1; col <= PLAY_COLS - 2; ++col) carve(level, col, 1, col, MAZE_ROWS - 2);
}

void put(int level, int col, int row, std::uint8_t code) {
    maze_table[level].cell(col, row) = code;
}

void carve(int level, int col0, int row0, int col1, int row1, std::uint8_t code) {
    // Lines that are neither horizontal nor vertical are refused. Equal end points write a single
    // cell.
    if (col0 != col1 && row0 != row1) throw std::logic_error("carve draws straight lines only");
    int dc = col1 > col0 ? 1 : col1 < col0 ? -1 : 0;
    int dr = row1 > row0 ? 1 : row1 < row0 ? -1 : 0;
    // The end cell is written before the break, so both ends are included. For example, (3, 2) to
    // (3, 5) writes rows 2, 3, 4 and 5.
    for (int col = col0, row = row0;; col += dc, row += dr) {
        put(level, col, row, code);
        if (col == col1 && row == row1) break;
    }
}

void set_start(int level, int col, int row, int dir, const char* name) {
    auto& l = maze_table[level];
    l.start_col = static_cast<std::uint8_t>(col);
    l.start_row = static_cast<std::uint8_t>(row);
    l.start_dir = static_cast<std::uint8_t>(dir);
    std::memset(l.level_name, 0, sizeof l.level_name);
    // The name is zeroed first and copied with one byte to spare, so it always ends in a zero,
    // even when it is cut short.
    std::strncpy(l.level_name, name, sizeof l.level_name - 1);
}

int dcol(int dir) {
    return dir == DIR_RIGHT ? 1 : dir == DIR_LEFT ? -1 : 0;
}
int drow(int dir) {
    return dir == DIR_DOWN ? 1 : dir == DIR_UP ? -1 : 0;
}

void lay_worm(worm_state& w, int level, int col, int row, int dir, int len, int moves) {
    fake::blank_screen();
    w.level = static_cast<std::uint8_t>(level);
    w.length = static_cast<std::uint8_t>(len);
    // The worm starts moves cells behind the target. For example, a head at (20, 10) moving right
    // with 6 moves starts at (14, 10), and the loop steps it one cell at a time until i = 0 lands
    // it on (20, 10).
    place_worm(w, col - moves * dcol(dir), row - moves * drow(dir), dir);
    for (int i = moves - 1; i >= 0; --i) advance_worm(w, col - i * dcol(dir), row - i * drow(dir));
    // Only the log is cleared; shown keeps the picture those moves painted.
    fake::calls.clear();
}

bool same_worm(const worm_state& a, const worm_state& b) {
    // Compares the whole segment arrays, including entries beyond the worm's length.
    return std::memcmp(a.seg_col, b.seg_col, sizeof a.seg_col) == 0 &&
           std::memcmp(a.seg_row, b.seg_row, sizeof a.seg_row) == 0 && a.dir == b.dir &&
           a.length == b.length && a.grown == b.grown && a.time_left == b.time_left &&
           a.level == b.level && a.lives == b.lives && a.score == b.score;
}

int count_cells(int level, std::uint8_t code) {
    int n = 0;
    for (int col = 0; col < PLAY_COLS; ++col)
        for (int row = 0; row < MAZE_ROWS; ++row) n += maze_table[level].cell(col, row) == code;
    return n;
}

unsigned seed_for_first_draw(int x) {
    // The generator's step is state * A + 1; A is odd, so the step can be undone.
    constexpr std::uint32_t A = 22695477u;
    std::uint32_t inverse = A;
    // Newton's iteration for the inverse modulo 2^32. An odd A is already its own inverse to 3
    // bits, and each step doubles the correct bits: 6, 12, 24, 48, 96.
    for (int i = 0; i < 5; ++i) inverse *= 2u - A * inverse;
    // The state wanted after one step holds x in its upper half. Solving wanted = seed * A + 1
    // gives seed = (wanted - 1) * inverse.
    std::uint32_t wanted = static_cast<std::uint32_t>(x) << 16;
    return (wanted - 1u) * inverse;
}

std::vector<int> draws_after(unsigned seed, int n) {
    srand(seed);
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(rand());
    // Seeds again so that the rules draw the very numbers just listed.
    srand(seed);
    return out;
}

std::vector<tone> relative(const std::vector<host::speaker_change>& log, std::size_t from,
                           std::size_t to) {
    std::vector<tone> out;
    for (std::size_t i = from; i < to && i < log.size(); ++i)
        out.push_back({log[i].at_us - log[from].at_us, log[i].hz});
    return out;
}

namespace {

// Plays a tune from the sound's start state on a machine of its own, so that the test's
// clock and speaker log are left as they were.
template <class F>
auto on_scratch_machine(host::headless& back, F f) {
    host::headless scratch;
    host::install(&scratch);
    reset_dos();
    // reset_sound runs before and after the tune, so the tune starts from the sound's start state
    // and leaves none of its state behind. sound_on is then put back as the test had it.
    const std::int16_t was_on = sound_on;
    reset_sound();
    auto result = f(scratch);
    reset_sound();
    sound_on = was_on;
    host::install(&back);
    reset_dos();
    return result;
}

}  // namespace

std::vector<tone> sound_of_tune(host::headless& machine, int tune) {
    return on_scratch_machine(machine, [&](host::headless& scratch) {
        play_tune(tune_table[tune]);
        return relative(scratch.speaker_log(), 0, scratch.speaker_log().size());
    });
}

std::uint64_t tune_duration_us(host::headless& machine, int tune) {
    return on_scratch_machine(machine, [&](host::headless& scratch) {
        play_tune(tune_table[tune]);
        return scratch.now_us();
    });
}

maze_folder::maze_folder() {
    // The folder that was current is remembered so that the destructor can go back to it before
    // removing the temporary one.
    previous_ = std::filesystem::current_path().string();
    path_ = make_temp_folder("zarpel-game-").string();
    std::filesystem::current_path(path_);
}

maze_folder::~maze_folder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    // If going back fails, the temporary folder stays current and is not removed.
    if (ignored) return;
    std::filesystem::remove_all(path_, ignored);
}

void maze_folder::write_raw(const std::vector<std::uint8_t>& bytes, const std::string& name) const {
    std::FILE* f = std::fopen((path_ + "/" + name).c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot write the maze file");
    // Opening with "wb" creates the file even when bytes is empty, which gives a zero-length maze
    // file.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void maze_folder::write_table() const {
    auto bytes = table_bytes();
    mazefile::scramble_grids(bytes.data());
    write_raw(bytes);
}

std::vector<std::uint8_t> table_bytes() {
    const auto* p = reinterpret_cast<const std::uint8_t*>(maze_table);
    // Takes MAZE_FILE_SIZE bytes from the start of maze_table, so the table's layout in memory is
    // the file's layout.
    return std::vector<std::uint8_t>(p, p + MAZE_FILE_SIZE);
}

}  // namespace zarpel::testing
