// With the music off, a bounce, a transporter jump and a flight of stairs take no time at
// all: only a step onto an empty cell (its click and its wait), an item (used up once
// taken) or the worm's own body (the explosion) moves the game on. A worm that can reach a
// place from which every way leads only through such moves spins for ever while no time
// passes. This finds those places.
//
// States are (level, cell of the head, direction). A move from a state is what the tick
// does with the cell ahead, exactly as the rules read it:
//   empty cell, item         the move takes time, or uses the item up
//   wall, stairs off the table, anything off the playfield
//                            a bounce: the same cell, any of the four directions
//   transporter              out of the mirror cell, turned round inside the border
//   stairs                   the same column and row one level on, one step further
//   any other code           nothing happens, and it happens again
// A worm can be in every state whose cell its head can reach, since the player can turn it
// to face any way. The body never makes a way out into a way in: a move into it explodes,
// and that takes time.
//
// A demo's worm is steered by the autopilot, which turns it afresh every tick: it takes
// food, mega food, downstairs or extra time beside it whenever there is one (it misses them
// all only when 51 draws in a row do, less than once in two million), else most likely an
// empty cell or TNT, else any way. Once the items are eaten, a cell beside downstairs leads
// only down them; a pair of stairs can hold the demo's worm where a player would walk away.
#include <array>
#include <string>
#include <vector>

#include "game/maze_format.h"
#include "game/maze_traps.h"

namespace zarpel::mazefile {

namespace {

constexpr int DIRS = 4;
constexpr int CELLS = LEVELS * PLAY_COLS * ROWS;
constexpr int STATES = CELLS * DIRS;
// The levels a game can start on: a demo draws 0 to 5, play starts on 0.
constexpr int FIRST_LEVELS = 6;

// Indexed by direction code 1 to 4.
constexpr int dcol[5] = {0, 0, 1, 0, -1};
constexpr int drow[5] = {0, -1, 0, 1, 0};
constexpr const char* dir_names[5] = {"", "up", "right", "down", "left"};

int reverse(int dir) {
    return dir + 2 > 4 ? dir - 2 : dir + 2;
}

bool inside_border(int col, int row) {
    return col >= 1 && col <= PLAY_COLS - 2 && row >= 1 && row <= ROWS - 2;
}

struct place {
    int level, col, row;
};

struct state {
    int level, col, row, dir;
};

int cell_index(int level, int col, int row) {
    return (level * PLAY_COLS + col) * ROWS + row;
}

int state_index(const state& s) {
    return cell_index(s.level, s.col, s.row) * DIRS + s.dir - 1;
}

std::string at(int col, int row) {
    return "(" + std::to_string(col) + ", " + std::to_string(row) + ")";
}

class trap_finder {
  public:
    explicit trap_finder(const std::uint8_t* plain) : plain_(plain) {}

    std::vector<problem> run() {
        find_good_states();
        find_reachable_cells();
        auto found = report();
        if (!found.empty()) return found;
        find_good_demo_cells();
        return report_demo();
    }

  private:
    enum class kind { timed, bounce, pass, still };
    struct move {
        kind how;
        state to;
    };

    const std::uint8_t* plain_;
    std::vector<bool> good_ = std::vector<bool>(STATES, false);
    std::vector<bool> reached_ = std::vector<bool>(CELLS, false);
    std::vector<bool> demo_good_ = std::vector<bool>(CELLS, false);

    std::uint8_t code(int level, int col, int row) const {
        if (level < 0 || level >= LEVELS || col < 0 || col >= PLAY_COLS || row < 0 || row >= ROWS)
            return WALL;
        const std::uint8_t c = plain_[cell_offset(level, col, row)];
        if ((c == DOWNSTAIRS && level + 1 == LEVELS) || (c == UPSTAIRS && level == 0)) return WALL;
        return c;
    }

    std::uint8_t code_ahead(const state& s) const {
        return code(s.level, s.col + dcol[s.dir], s.row + drow[s.dir]);
    }

    move next(const state& s) const {
        const int nc = s.col + dcol[s.dir], nr = s.row + drow[s.dir];
        const std::uint8_t c = code(s.level, nc, nr);
        switch (c) {
            case EMPTY:
            case FOOD:
            case MEGA_FOOD:
            case TNT:
            case EXTRA_TIME:
            case WORM:
                return {kind::timed, s};
            case WALL:
                return {kind::bounce, s};
            case TRANSPORTER: {
                // The mirror is taken on bytes, as the worm's slots hold it.
                const int mc = std::uint8_t(38 - nc), mr = std::uint8_t(22 - nr);
                const int out = inside_border(mc, mr) ? reverse(s.dir) : s.dir;
                return pass_to({s.level, mc + dcol[out], mr + drow[out], out});
            }
            case DOWNSTAIRS:
            case UPSTAIRS:
                return pass_to({s.level + (c == DOWNSTAIRS ? 1 : -1), nc + dcol[s.dir],
                                nr + drow[s.dir], s.dir});
            default:
                return {kind::still, s};
        }
    }

    // An exit onto the border or off it is refused by the arrival checks; this search
    // makes no claim about it.
    static move pass_to(const state& to) {
        if (!inside_border(to.col, to.row)) return {kind::timed, to};
        return {kind::pass, to};
    }

    template <class F>
    void for_each_state(F f) const {
        for (int level = 0; level < LEVELS; ++level)
            for (int col = 1; col <= PLAY_COLS - 2; ++col)
                for (int row = 1; row <= ROWS - 2; ++row)
                    for (int dir = 1; dir <= DIRS; ++dir) f(state{level, col, row, dir});
    }

    // Every state from which some sequence of moves that take no time ends in one that
    // does: backwards from the timed moves over the reversed graph.
    void find_good_states() {
        // At most four moves out of each state; a bounce has all four.
        std::vector<std::array<int, DIRS>> targets(STATES);
        std::vector<std::size_t> target_count(STATES, 0);
        std::vector<int> queue;
        for_each_state([&](const state& s) {
            const auto i = std::size_t(state_index(s));
            const move m = next(s);
            switch (m.how) {
                case kind::timed:
                    good_[i] = true;
                    queue.push_back(int(i));
                    break;
                case kind::bounce:
                    for (int d = 1; d <= DIRS; ++d)
                        targets[i][target_count[i]++] = state_index({s.level, s.col, s.row, d});
                    break;
                case kind::pass:
                    targets[i][target_count[i]++] = state_index(m.to);
                    break;
                case kind::still:
                    break;  // its only move leads back to itself
            }
        });
        // The reversed edges, packed: the states that move into state t are
        // sources[first[t] .. first[t + 1]).
        std::vector<std::size_t> first(STATES + 1, 0);
        for (std::size_t i = 0; i < STATES; ++i)
            for (std::size_t k = 0; k < target_count[i]; ++k)
                ++first[std::size_t(targets[i][k]) + 1];
        for (std::size_t t = 0; t < STATES; ++t) first[t + 1] += first[t];
        std::vector<int> sources(first[STATES]);
        std::vector<std::size_t> fill(first.begin(), first.end() - 1);
        for (std::size_t i = 0; i < STATES; ++i)
            for (std::size_t k = 0; k < target_count[i]; ++k)
                sources[fill[std::size_t(targets[i][k])]++] = int(i);
        while (!queue.empty()) {
            const auto t = std::size_t(queue.back());
            queue.pop_back();
            for (std::size_t k = first[t]; k < first[t + 1]; ++k) {
                const auto s = std::size_t(sources[k]);
                if (good_[s]) continue;
                good_[s] = true;
                queue.push_back(int(s));
            }
        }
    }

    // Every cell the head can stand on: from the start cells of the levels a game starts
    // on, through steps, jumps and stairs; a level reached by stairs adds its start cell,
    // where the next life there begins.
    void find_reachable_cells() {
        std::vector<place> queue;
        std::vector<bool> level_started(LEVELS, false);
        auto reach = [&](const place& p) {
            if (!inside_border(p.col, p.row)) return;
            const int i = cell_index(p.level, p.col, p.row);
            if (reached_[std::size_t(i)]) return;
            reached_[std::size_t(i)] = true;
            queue.push_back(p);
        };
        auto start_level = [&](int level) {
            if (level_started[std::size_t(level)]) return;
            level_started[std::size_t(level)] = true;
            const std::uint8_t* rec = plain_ + record_offset(level);
            reach({level, rec[START_COL_OFFSET], rec[START_ROW_OFFSET]});
        };
        for (int level = 0; level < FIRST_LEVELS; ++level) start_level(level);
        while (!queue.empty()) {
            const place p = queue.back();
            queue.pop_back();
            for (int d = 1; d <= DIRS; ++d) {
                const state s{p.level, p.col, p.row, d};
                const move m = next(s);
                if (m.how == kind::pass) {
                    reach({m.to.level, m.to.col, m.to.row});
                    if (m.to.level != p.level) start_level(m.to.level);
                } else if (m.how == kind::timed && code_ahead(s) != WORM) {
                    reach({p.level, p.col + dcol[d], p.row + drow[d]});
                }
            }
        }
    }

    // What the autopilot can do from a cell: a move that takes time, or the cells where the
    // head goes on without any.
    bool demo_moves(int level, int col, int row, std::vector<int>& to) const {
        to.clear();
        // Items are counted as taken: the autopilot takes them first, and then only the
        // ground they stood on is left.
        bool attractive = false, plain_ground = false;
        for (int d = 1; d <= DIRS; ++d) {
            const std::uint8_t c = code_ahead({level, col, row, d});
            attractive = attractive || c == DOWNSTAIRS;
            plain_ground = plain_ground || c == EMPTY || c == TNT || c == FOOD || c == MEGA_FOOD ||
                           c == EXTRA_TIME;
        }
        if (!attractive && plain_ground) return true;
        for (int d = 1; d <= DIRS; ++d) {
            const state s{level, col, row, d};
            if (attractive && code_ahead(s) != DOWNSTAIRS) continue;
            const move m = next(s);
            if (m.how == kind::timed) return true;
            if (m.how == kind::pass) to.push_back(cell_index(m.to.level, m.to.col, m.to.row));
        }
        return false;
    }

    void find_good_demo_cells() {
        std::vector<std::vector<int>> from(CELLS);
        std::vector<int> queue, to;
        for (int level = 0; level < LEVELS; ++level)
            for (int col = 1; col <= PLAY_COLS - 2; ++col)
                for (int row = 1; row <= ROWS - 2; ++row) {
                    const auto i = std::size_t(cell_index(level, col, row));
                    if (demo_moves(level, col, row, to)) {
                        demo_good_[i] = true;
                        queue.push_back(int(i));
                    }
                    for (int t : to) from[std::size_t(t)].push_back(int(i));
                }
        while (!queue.empty()) {
            const auto t = std::size_t(queue.back());
            queue.pop_back();
            for (int s : from[t]) {
                if (demo_good_[std::size_t(s)]) continue;
                demo_good_[std::size_t(s)] = true;
                queue.push_back(s);
            }
        }
    }

    std::vector<problem> report_demo() const {
        std::vector<problem> found;
        for (int level = 0; level < LEVELS; ++level) {
            bool named = false;
            for (int row = 1; row <= ROWS - 2 && !named; ++row)
                for (int col = 1; col <= PLAY_COLS - 2 && !named; ++col) {
                    const auto i = std::size_t(cell_index(level, col, row));
                    if (!reached_[i] || demo_good_[i]) continue;
                    std::string why =
                        "a demo's worm that comes here never gets away and no time passes, as the "
                        "autopilot takes downstairs whenever it can:";
                    for (int d = 1; d <= DIRS; ++d)
                        why += std::string(d == 1 ? " " : ", ") + way({level, col, row, d});
                    found.push_back({level, col, row, why});
                    named = true;
                }
        }
        return found;
    }

    bool trapped(const state& s) const {
        return reached_[std::size_t(cell_index(s.level, s.col, s.row))] &&
               !good_[std::size_t(state_index(s))];
    }

    // What lies one way from a cell, for the report.
    std::string way(const state& s) const {
        const int nc = s.col + dcol[s.dir], nr = s.row + drow[s.dir];
        std::string text = std::string(dir_names[s.dir]) + " ";
        const move m = next(s);
        const std::uint8_t c = code(s.level, nc, nr);
        if (m.how != kind::pass) {
            static constexpr const char* what[] = {
                "an empty cell", "a wall", "", "food", "mega food", "", "", "TNT", "extra time"};
            if (c < std::size(what) && what[c][0] != '\0') return text + what[c];
            return text + "code " + std::to_string(c);
        }
        text += c == TRANSPORTER  ? "the transporter at "
                : c == DOWNSTAIRS ? "the downstairs at "
                                  : "the upstairs at ";
        text += at(nc, nr) + " to " + at(m.to.col, m.to.row);
        if (m.to.level != s.level) text += " of level " + std::to_string(m.to.level + 1);
        return text;
    }

    std::vector<problem> report() const {
        // A cell where every way is a trap is where the worm ends up bouncing; name those.
        // A level without one may still hold a ring of jumps and stairs with no bounce.
        std::vector<problem> pockets, rings;
        for (int level = 0; level < LEVELS; ++level) {
            bool pocket_named = false, ring_named = false;
            for (int row = 1; row <= ROWS - 2 && !pocket_named; ++row)
                for (int col = 1; col <= PLAY_COLS - 2 && !pocket_named; ++col) {
                    int caught = 0;
                    for (int d = 1; d <= DIRS; ++d) caught += trapped({level, col, row, d});
                    if (caught == DIRS) {
                        std::string why =
                            "a worm that comes here never gets away and no time passes:";
                        for (int d = 1; d <= DIRS; ++d)
                            why += std::string(d == 1 ? " " : ", ") + way({level, col, row, d});
                        pockets.push_back({level, col, row, why});
                        pocket_named = true;
                    } else if (caught > 0 && !ring_named) {
                        for (int d = 1; d <= DIRS && !ring_named; ++d) {
                            if (!trapped({level, col, row, d})) continue;
                            rings.push_back({level, col, row,
                                             std::string("a worm here moving ") + dir_names[d] +
                                                 " passes through transporters and stairs for "
                                                 "ever and no time passes; first " +
                                                 way({level, col, row, d})});
                            ring_named = true;
                        }
                    }
                }
        }
        if (!pockets.empty()) return pockets;
        // Without a pocket, each ring shows up as one state per level it passes.
        return rings;
    }
};

}  // namespace

std::vector<problem> find_traps(const std::uint8_t* plain) {
    return trap_finder(plain).run();
}

}  // namespace zarpel::mazefile
