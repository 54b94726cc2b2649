#include <algorithm>
#include <iterator>

#include "game/grid.h"
#include "game/rules.h"
#include "screens/screens.h"

namespace zarpel {

namespace grid {

void paint(int tile, int col, int row) {
    if (in_playfield(col, row)) paint_cell(tile, col, row);
}

}  // namespace grid

namespace {

// The highest slot index a move writes is length + 1, and the slots end at 254; the rules
// keep length at 253 or below, and this keeps a stray value from reaching past them.
int slot_length(const worm_state& w) {
    return std::min<int>(w.length, SEG_SLOTS - 2);
}

}  // namespace

void place_worm(worm_state& w, int col, int row, int dir) {
    w.grown = 0;
    // Every slot, not only the worm's: a slot that a later move or erase reads before the
    // worm has grown into it then names this cell, never a cell of an older worm.
    std::fill(std::begin(w.seg_col), std::end(w.seg_col), static_cast<std::uint8_t>(col));
    std::fill(std::begin(w.seg_row), std::end(w.seg_row), static_cast<std::uint8_t>(row));
    w.dir = static_cast<std::uint8_t>(dir);
}

void erase_worm(worm_state& w) {
    for (int i = 0; i <= slot_length(w); ++i)
        grid::set(w.level, w.seg_col[i], w.seg_row[i], CELL_EMPTY);
}

void step_position(const worm_state& w, std::int16_t& col, std::int16_t& row) {
    switch (w.dir) {
        case DIR_UP:
            --row;
            break;
        case DIR_RIGHT:
            ++col;
            break;
        case DIR_DOWN:
            ++row;
            break;
        case DIR_LEFT:
            --col;
            break;
        default:
            break;
    }
}

void advance_worm(worm_state& w, int col, int row) {
    const int len = slot_length(w);
    grid::paint(TILE_HEAD, col, row);
    grid::set(w.level, col, row, CELL_WORM);
    if (w.grown < len) ++w.grown;
    if (w.grown != 0) grid::paint(TILE_BODY, w.seg_col[0], w.seg_row[0]);
    if (w.grown == len) {
        grid::paint(TILE_BLANK, w.seg_col[len], w.seg_row[len]);
        grid::set(w.level, w.seg_col[len], w.seg_row[len], CELL_EMPTY);
    }
    for (int i = len; i >= 0; --i) {
        w.seg_col[i + 1] = w.seg_col[i];
        w.seg_row[i + 1] = w.seg_row[i];
    }
    w.seg_col[0] = static_cast<std::uint8_t>(col);
    w.seg_row[0] = static_cast<std::uint8_t>(row);
}

}  // namespace zarpel
