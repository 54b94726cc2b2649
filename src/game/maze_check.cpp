/*
 * Checks a maze file before it is used. The file is copied and run through scramble_grids, and
 * each level's record is then read through a level_view over those bytes. A checker walks the
 * levels in order, checking the header, cell codes, border, start and where transporters and
 * stairs deliver the worm, and it collects every fault as a problem holding level, cell and
 * reason. Only when no fault is found does find_traps search for mazes that trap the worm.
 * describe turns a problem into one line of text.
 */
#include "game/maze_check.h"

#include <algorithm>
#include <string_view>
#include <type_traits>

#include "game/maze_format.h"
#include "game/maze_traps.h"

namespace zarpel::mazefile {

namespace {

// Indexed by cell code, so its nine entries must stay in step with the codes up to LAST_CODE;
// what_is reads it only for those codes.
constexpr std::string_view code_names[] = {"nothing",  "a wall",    "a transporter",
                                           "food",     "mega food", "downstairs",
                                           "upstairs", "TNT",       "extra time"};

// Joins text and numbers. Appending, rather than adding strings to literals, also keeps
// GCC 12's -Wrestrict quiet at -O3.
template <class... Parts>
std::string cat(const Parts&... parts) {
    std::string s;
    // Numbers go through std::to_string and anything else is appended as it stands; a uint8_t
    // counts as arithmetic too. For example, cat("code ", 12) gives "code 12".
    auto add = [&s](const auto& p) {
        if constexpr (std::is_arithmetic_v<std::decay_t<decltype(p)>>)
            s += std::to_string(p);
        else
            s += p;
    };
    (add(parts), ...);
    return s;
}

// Codes past the table are named by number, so 200 gives "code 200".
std::string what_is(std::uint8_t code) {
    if (code <= LAST_CODE) return std::string(code_names[code]);
    return cat("code ", int(code));
}

struct step {
    int dc, dr;
    const char* name;
};
// Indexed by direction code 1 to 4.
constexpr step steps[5] = {
    {0, 0, ""}, {0, -1, "up"}, {1, 0, "right"}, {0, 1, "down"}, {-1, 0, "left"}};

// Turns a direction code 1 to 4 around: 1 (up) gives 3 (down), and 4 (left) gives 2 (right).
int reverse(int dir) {
    return dir + 2 > 4 ? dir - 2 : dir + 2;
}

bool in_playfield(int col, int row) {
    return col >= 0 && col < PLAY_COLS && row >= 0 && row < ROWS;
}

// Strictly inside the border: the only cells a worm may ever stand on.
bool inside_border(int col, int row) {
    return col >= 1 && col <= PLAY_COLS - 2 && row >= 1 && row <= ROWS - 2;
}

struct level_view {
    const std::uint8_t* record;
    std::uint8_t cell(int col, int row) const {
        return record[CELLS_OFFSET + grid_index(col, row)];
    }
    // A cell on which the head can come to rest. Transporters and stairs pass the worm on
    // at once, walls stop it, and the meaningless codes do nothing; everything else is
    // empty now or will be once its item is taken.
    bool can_hold_head(int col, int row) const {
        if (!inside_border(col, row)) return false;
        std::uint8_t c = cell(col, row);
        return c == EMPTY || c == FOOD || c == MEGA_FOOD || c == TNT || c == EXTRA_TIME;
    }
};

class checker {
  public:
    explicit checker(const std::uint8_t* plain) : plain_(plain) {}

    // Problems come out ordered by level, each level's checks in a fixed order; found_ is moved
    // out, so each checker hands over its list once.
    std::vector<problem> run() {
        for (int level = 0; level < LEVELS; ++level) check_level(level);
        return std::move(found_);
    }

  private:
    const std::uint8_t* plain_;
    std::vector<problem> found_;

    level_view view(int level) const { return {plain_ + record_offset(level)}; }

    // A col and row of -1 mark a problem that belongs to no cell, and describe leaves that part
    // out.
    void report(int level, int col, int row, std::string reason) {
        found_.push_back({level, col, row, std::move(reason)});
    }

    void check_level(int level) {
        const level_view lv = view(level);
        check_header(level, lv);
        check_codes(level, lv);
        check_border(level, lv);
        check_start(level, lv);
        check_passages(level, lv);
    }

    void check_header(int level, const level_view& lv) {
        const std::uint8_t* name = lv.record + NAME_OFFSET;
        // The name must end in a zero within NAME_SIZE bytes, and every byte before that zero must
        // be printable ASCII, 32 to 126.
        const std::uint8_t* end = std::find(name, name + NAME_SIZE, std::uint8_t{0});
        if (end == name + NAME_SIZE) {
            report(level, -1, -1,
                   cat("the level name does not end within its ", NAME_SIZE, " bytes"));
        } else if (std::any_of(name, end, [](std::uint8_t ch) { return ch < 32 || ch > 126; })) {
            report(level, -1, -1, "the level name holds a character that cannot be shown");
        }
        std::uint8_t dir = lv.record[START_DIR_OFFSET];
        if (dir < 1 || dir > 4)
            report(level, -1, -1,
                   cat("start direction ", int(dir), " is not 1 to 4 (up, right, down, left)"));
    }

    void check_codes(int level, const level_view& lv) {
        for (int row = 0; row < ROWS; ++row)
            for (int col = 0; col < PLAY_COLS; ++col)
                if (lv.cell(col, row) > LAST_CODE)
                    report(level, col, row,
                           cat("cell code ", int(lv.cell(col, row)), " is not 0 to 8"));
    }

    void check_border(int level, const level_view& lv) {
        for (int row = 0; row < ROWS; ++row)
            for (int col = 0; col < PLAY_COLS; ++col) {
                if (inside_border(col, row)) continue;
                std::uint8_t c = lv.cell(col, row);
                // Codes past LAST_CODE are skipped here because check_codes already reports them.
                if (c != WALL && c != TRANSPORTER && c <= LAST_CODE)
                    report(level, col, row,
                           cat("the border holds ", what_is(c),
                               "; it may hold only walls and transporters"));
            }
    }

    void check_start(int level, const level_view& lv) {
        int col = lv.record[START_COL_OFFSET], row = lv.record[START_ROW_OFFSET],
            dir = lv.record[START_DIR_OFFSET];
        // Returning here keeps the read below on the grid: from a cell inside the border, one step
        // in any direction still lands on the playfield.
        if (!inside_border(col, row)) {
            report(level, col, row, "the start cell is not inside the border");
            return;
        }
        if (lv.cell(col, row) != EMPTY) {
            report(level, col, row,
                   cat("the start cell holds ", what_is(lv.cell(col, row)), "; it must be empty"));
        }
        // A bad direction is already reported by check_header, so the cell ahead is not read.
        if (dir < 1 || dir > 4) return;
        int ac = col + steps[dir].dc, ar = row + steps[dir].dr;
        if (lv.cell(ac, ar) != EMPTY)
            report(level, col, row,
                   cat("the cell ahead of the start, moving ", steps[dir].name, ", holds ",
                       what_is(lv.cell(ac, ar)), "; it must be empty"));
    }

    // Where a worm arriving on (col, row) of a level will stand: checked to be an empty cell
    // inside the border, so that nothing is overwritten or stepped past when the tail leaves.
    void check_arrival(int level, int col, int row, const char* what, int dir, int to_level, int ec,
                       int er) {
        // Reports are filed under the passage's own cell, not the arrival cell, and the level
        // named is counted from 1.
        std::string how = cat(what, " entered moving ", steps[dir].name, " sends the worm ");
        std::string where = cat("(", ec, ", ", er, ")");
        if (to_level != level) where += cat(" of level ", to_level + 1);
        if (!in_playfield(ec, er)) {
            report(level, col, row, cat(how, "off the playfield to ", where));
        } else if (!inside_border(ec, er)) {
            report(level, col, row, cat(how, "onto the border at ", where));
        } else {
            // The arrival cell is only read once it is known to be on the playfield, so the read
            // stays inside the target level's record.
            const level_view to = view(to_level);
            std::uint8_t c = to.cell(ec, er);
            if (c != EMPTY) report(level, col, row, cat(how, "onto ", what_is(c), " at ", where));
        }
    }

    void check_passages(int level, const level_view& lv) {
        for (int row = 0; row < ROWS; ++row)
            for (int col = 0; col < PLAY_COLS; ++col) {
                std::uint8_t c = lv.cell(col, row);
                if (c == UPSTAIRS && level == 0)
                    report(level, col, row, "upstairs on the first level");
                if (c == DOWNSTAIRS && level == LEVELS - 1)
                    report(level, col, row, "downstairs on the last level");
                if (c != TRANSPORTER && c != UPSTAIRS && c != DOWNSTAIRS) continue;
                // A passage that has no neighbour able to hold a head gets no arrival check at
                // all.
                for (int dir = 1; dir <= 4; ++dir) {
                    // Entered moving dir from the cell behind, if a head can stand there.
                    if (!lv.can_hold_head(col - steps[dir].dc, row - steps[dir].dr)) continue;
                    if (c == TRANSPORTER) {
                        // The mirror image through the centre; inside the border the worm turns
                        // back.
                        int mc = std::uint8_t(38 - col), mr = std::uint8_t(22 - row);
                        int out = inside_border(mc, mr) ? reverse(dir) : dir;
                        check_arrival(level, col, row, "the transporter", dir, level,
                                      mc + steps[out].dc, mr + steps[out].dr);
                    } else {
                        // Stairs keep the worm's direction: it arrives one step past the stairs'
                        // cell, on the next or previous level. Stairs leading off the table were
                        // reported above and are skipped.
                        int to = c == DOWNSTAIRS ? level + 1 : level - 1;
                        if (to < 0 || to >= LEVELS) continue;
                        check_arrival(level, col, row,
                                      c == DOWNSTAIRS ? "the downstairs" : "the upstairs", dir, to,
                                      col + steps[dir].dc, row + steps[dir].dr);
                    }
                }
            }
    }
};

}  // namespace

// Callers here pass only buffers of at least FILE_SIZE bytes, because every level's record is
// read.
std::vector<problem> check_plain(const std::uint8_t* plain) {
    auto problems = checker(plain).run();
    // The search for traps reads the maze as the rules would, so only a maze that keeps
    // the worm on the playfield gets that far.
    if (problems.empty()) problems = find_traps(plain);
    return problems;
}

std::vector<problem> descramble_and_check(std::uint8_t* data, std::size_t size) {
    // A short file gets a single problem with no level or cell; for a size of 1, it reads "the
    // file holds 1 byte; a maze file holds" followed by FILE_SIZE.
    if (size < std::size_t(FILE_SIZE)) {
        return {{-1, -1, -1,
                 cat("the file holds ", size, size == 1 ? " byte" : " bytes",
                     "; a maze file holds ", FILE_SIZE)}};
    }
    // scramble_grids works in place on data, so the caller's buffer is changed.
    scramble_grids(data);
    return check_plain(data);
}

std::vector<problem> check_file(const std::uint8_t* data, std::size_t size) {
    // The copy leaves the caller's bytes untouched. Passing the original size lets the size check
    // still turn away a short file, while a longer file is checked on its first FILE_SIZE bytes.
    std::vector<std::uint8_t> plain(data, data + std::min(size, std::size_t(FILE_SIZE)));
    return descramble_and_check(plain.data(), size);
}

// Parts holding -1 are left out: a problem on level index 2 at cell (3, 4) reads "level 3, cell
// (3, 4): " followed by the reason, and a file-wide problem gives just the reason.
std::string describe(const problem& p) {
    std::string line;
    if (p.level >= 0) line = cat("level ", p.level + 1);
    if (p.col >= 0) line += cat(", cell (", p.col, ", ", p.row, ")");
    if (!line.empty()) line += ": ";
    return line + p.reason;
}

}  // namespace zarpel::mazefile
