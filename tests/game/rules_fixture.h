// What the rules' tests share: a fresh headless machine with the rules, the sound and the
// recording doubles back at program start, fixture mazes built in memory, a way to pick
// the random numbers the rules will draw, and the speaker's sound of a tune.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "fakes.h"
#include "game/rules.h"
#include "game/world.h"
#include "sound/sound.h"
#include "support/headless_session.h"

namespace zarpel::testing {

class rules_test : public ::testing::Test {
  protected:
    headless_session session;
    host::headless& machine() { return session.machine; }

    void SetUp() override {
        reset_game();
        reset_sound();
        fake::reset();
    }
    void TearDown() override { fake::reset(); }
};

// Levels.
void wall_level(int level);  // every cell a wall, column 39 included
void open_level(int level);  // walls on the border, the inside empty
void put(int level, int col, int row, std::uint8_t code);
// Sets cells (col, row) to code from one cell to another in a straight line.
void carve(int level, int col0, int row0, int col1, int row1, std::uint8_t code = CELL_EMPTY);
void set_start(int level, int col, int row, int dir, const char* name);

// A worm with lives and time to spare, on eleven open levels.
class worm_test : public rules_test {
  protected:
    worm_state w{};
    void SetUp() override {
        rules_test::SetUp();
        for (int level = 0; level < MAZE_LEVELS; ++level) open_level(level);
        w.lives = 3;
        w.time_left = 100;
    }
};

// The unit step of a direction code.
int dcol(int dir);
int drow(int dir);

// Places a worm of length len so that, after `moves` moves in dir made with advance_worm,
// its head stands on (col, row), on a blank screen; forgets the calls those moves made.
void lay_worm(worm_state& w, int level, int col, int row, int dir, int len, int moves);

// Every field of two worm records alike.
bool same_worm(const worm_state& a, const worm_state& b);

// Cells of a level that hold code.
int count_cells(int level, std::uint8_t code);

// Random numbers: the seed whose first draw is x, and the draws that follow a seed.
unsigned seed_for_first_draw(int x);
std::vector<int> draws_after(unsigned seed, int n);

// A speaker change at a time relative to the start of a stretch of the log.
struct tone {
    std::uint64_t at_us;
    std::uint32_t hz;
    bool operator==(const tone&) const = default;
};
inline void PrintTo(const tone& t, std::ostream* os) {
    *os << t.hz << " Hz at " << t.at_us << " us";
}

// A stretch of the speaker log with its times made relative to its first change.
std::vector<tone> relative(const std::vector<host::speaker_change>& log, std::size_t from,
                           std::size_t to);
// What a foreground tune sounds like from the sound's start state, played on a scratch
// machine; machine is installed again afterwards and the run-time services reset.
std::vector<tone> sound_of_tune(host::headless& machine, int tune);

// How long a foreground tune lasts, measured the same way.
std::uint64_t tune_duration_us(host::headless& machine, int tune);

// A temporary folder made current for the test's life; the maze file is written there.
class maze_folder {
  public:
    maze_folder();
    ~maze_folder();
    maze_folder(const maze_folder&) = delete;
    maze_folder& operator=(const maze_folder&) = delete;
    const std::string& path() const { return path_; }
    // Writes bytes as they are.
    void write_raw(const std::vector<std::uint8_t>& bytes,
                   const std::string& name = "WORMSCRN.DAT") const;
    // Scrambles the grids of maze_table as it stands and writes them as the maze file.
    void write_table() const;

  private:
    std::string path_;
    std::string previous_;
};

// maze_table as bytes of the file, with plain grids.
std::vector<std::uint8_t> table_bytes();

}  // namespace zarpel::testing
