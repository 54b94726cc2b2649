#include "demo_run.h"

#include <algorithm>
#include <functional>

#include "game/rules.h"
#include "platform/dos.h"
#include "platform/graphics.h"
#include "platform/hosts/headless/headless_host.h"
#include "screens/screens.h"
#include "sound/sound.h"

namespace zarpel {

namespace demo {
namespace {

// The one game being played, seen by the doubles below.
game_record* current = nullptr;
host::headless* machine = nullptr;
int stay_level = -1;
std::uint64_t stay_from_us = 0;
int stay_ticks = 0;

double now_s() {
    return double(machine->now_us()) / 1e6;
}

void end_stay(leaving how, int col, int row) {
    if (stay_level < 0) return;
    current->stays.push_back(
        {stay_level, double(machine->now_us() - stay_from_us) / 1e6, stay_ticks, how, col, row});
    stay_level = -1;
}

void begin_stay(int level) {
    stay_level = level;
    stay_from_us = machine->now_us();
    stay_ticks = 0;
}

bool inside_border(int col, int row) {
    return col >= 1 && col <= 37 && row >= 1 && row <= 21;
}

void fault(const worm_state& w, const std::string& what) {
    if (current->faults.size() < 20)
        current->faults.push_back("seed " + std::to_string(current->seed) + ", level " +
                                  std::to_string(w.level + 1) + ", " + std::to_string(now_s()) +
                                  " s: " + what);
}

// Once per tick, after the countdown.
void check_tick(worm_state& w) {
    ++current->ticks;
    ++stay_ticks;
    if (w.level >= MAZE_LEVELS) {
        fault(w, "level " + std::to_string(w.level) + " is off the table");
        return;
    }
    if (int(w.level) != stay_level) {
        // Stairs: the screen was redrawn for the new level within this tick.
        // The stairs' cell is one step back from where the worm now stands.
        end_stay(int(w.level) > stay_level ? leaving::down : leaving::up, w.seg_col[0],
                 w.seg_row[0]);
        begin_stay(w.level);
    }
    current->deepest = std::max(current->deepest, int(w.level));
    if (life_over != 0) return;  // a destroyed worm's slots mean nothing any more
    for (int i = 0; i <= w.grown; ++i)
        if (!inside_border(w.seg_col[i], w.seg_row[i]))
            fault(w, "slot " + std::to_string(i) + " at (" + std::to_string(w.seg_col[i]) + ", " +
                         std::to_string(w.seg_row[i]) + ") is not inside the border");
    std::uint8_t under = maze_table[w.level].cell(w.seg_col[0], w.seg_row[0]);
    if (under != CELL_EMPTY && under != CELL_WORM)
        fault(w, "the head stands on cell code " + std::to_string(under) + " at (" +
                     std::to_string(w.seg_col[0]) + ", " + std::to_string(w.seg_row[0]) + ")");
}

}  // namespace

game_record play_demo(unsigned seed) {
    // The calendar's seconds, whose low 16 bits seed the game, end in `seed`.
    const std::int64_t base = 1'767'225'600LL & ~0xFFFFLL;
    host::headless host_machine((base + seed) * 1'000'000);
    host::install(&host_machine);
    reset_dos();
    reset_game();
    reset_sound();

    game_record rec{};
    rec.seed = seed;
    current = &rec;
    machine = &host_machine;
    stay_level = -1;

    demo_mode = 1;
    try {
        run_game(worm);
    } catch (const program_exit& e) {
        rec.faults.push_back("the game ended the program with status " + std::to_string(e.status) +
                             ": " + host_machine.console());
    } catch (const std::exception& e) {
        rec.faults.push_back(std::string("the game stopped: ") + e.what());
    }
    end_stay(leaving::time_up, worm.seg_col[0], worm.seg_row[0]);
    rec.score = worm.score;
    current = nullptr;
    machine = nullptr;
    host::install(nullptr);
    return rec;
}

}  // namespace demo

// The screens, stood in for: nothing is drawn; the game's own order of calls gives the
// hooks. draw_playfield starts each life and follows each stairway; refresh_counters ends
// each tick.
void paint_cell(int, int, int) {}

void draw_playfield(worm_state& w) {
    using namespace demo;
    status_dirty = 1;
    if (current == nullptr) return;
    if (stay_level < 0) {
        if (current->stays.empty()) {
            current->start_level = w.level;
            current->start_length = w.length;
        }
        begin_stay(w.level);
    }
}

void refresh_counters(worm_state& w) {
    using namespace demo;
    status_dirty = 0;
    if (current == nullptr) return;
    check_tick(w);
    if (life_over != 0)
        end_stay(w.time_left == 0 ? leaving::time_up : leaving::destroyed, w.seg_col[0],
                 w.seg_row[0]);
}

void show_item_legend() {
    if (demo::current != nullptr) demo::current->seconds = demo::now_s();
}
void show_high_scores(worm_state&) {}

// The graphics services the rules call directly: the countdown's time field and the
// clearing of the screen.
void cleardevice() {}
void bar(int, int, int, int) {}
void outtextxy(int, int, const char*) {}

}  // namespace zarpel
