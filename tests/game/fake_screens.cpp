/*
 * Holds the recording state behind the fakes, and the screen routines that feed it. Each routine
 * appends a call stamped by now, which reads the installed host's clock or gives 0 when no host is
 * installed. paint_cell and draw_playfield also update shown, the per-cell picture.
 * refresh_counters clears status_dirty and then runs the on_refresh hook. reset returns everything
 * to an empty log, a blank picture and no hook.
 */
#include <algorithm>

#include "fakes.h"
#include "platform/host.h"
#include "screens/screens.h"

namespace zarpel {

namespace fake {

std::vector<call> calls;
int shown[PLAY_COLS][MAZE_ROWS];
int stray_paints = 0;
std::function<void(worm_state&)> on_refresh;

std::uint64_t now() {
    return host::installed() ? host::current().now_us() : 0;
}

void blank_screen() {
    for (auto& column : shown) std::fill(std::begin(column), std::end(column), TILE_BLANK);
}

void reset() {
    calls.clear();
    blank_screen();
    stray_paints = 0;
    on_refresh = nullptr;
}

std::vector<call> of(op what) {
    std::vector<call> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                 [&](const call& c) { return c.what == what; });
    return out;
}

int worm_cells_shown() {
    int n = 0;
    for (auto& column : shown)
        n += static_cast<int>(std::count_if(std::begin(column), std::end(column), [](int t) {
            return t == TILE_HEAD || t == TILE_BODY;
        }));
    return n;
}

call with_worm(op what, const worm_state& w) {
    call c{what};
    c.level = w.level;
    c.length = w.length;
    c.score = w.score;
    c.at_us = now();
    return c;
}

}  // namespace fake

void paint_cell(int tile, int col, int row) {
    fake::call c{fake::op::paint};
    c.tile = tile;
    c.col = col;
    c.row = row;
    c.at_us = fake::now();
    fake::calls.push_back(c);
    // Paints outside the playfield are still logged but only counted in stray_paints, so shown is
    // never indexed outside its bounds.
    if (col < 0 || col >= PLAY_COLS || row < 0 || row >= MAZE_ROWS) {
        ++fake::stray_paints;
        return;
    }
    fake::shown[col][row] = tile;
}

void draw_playfield(worm_state& w) {
    fake::calls.push_back(fake::with_worm(fake::op::playfield, w));
    // Copies every non-empty cell code of the worm's level into shown as the tile. Empty cells
    // keep whatever they showed before.
    for (int col = 0; col < PLAY_COLS; ++col)
        for (int row = 0; row < MAZE_ROWS; ++row)
            if (maze_table[w.level].cell(col, row) != CELL_EMPTY)
                fake::shown[col][row] = maze_table[w.level].cell(col, row);
    status_dirty = 1;
}

void refresh_counters(worm_state& w) {
    fake::call c = fake::with_worm(fake::op::counters, w);
    // Records whether a redraw was due before the flag is cleared, so a test can tell a real
    // redraw from a plain refresh.
    c.tile = status_dirty;
    fake::calls.push_back(c);
    status_dirty = 0;
    if (fake::on_refresh) fake::on_refresh(w);
}

void show_high_scores(worm_state& w) {
    fake::calls.push_back(fake::with_worm(fake::op::high_scores, w));
}

void show_item_legend() {
    fake::call c{fake::op::legend};
    c.at_us = fake::now();
    fake::calls.push_back(c);
}

}  // namespace zarpel
