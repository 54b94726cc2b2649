#include "game/grid.h"
#include "game/random.h"
#include "game/rules.h"

namespace zarpel {

void autopilot_choose(worm_state& w) {
    const std::uint8_t entry_dir = w.dir;
    bool accepted = false;
    for (int tries = 0; !accepted && tries < 100; ++tries) {
        std::int16_t col = w.seg_col[0], row = w.seg_row[0];
        w.dir = random_direction();
        step_position(w, col, row);
        const std::uint8_t code = grid::effective(w.level, col, row);

        // Anything worth having is taken at once.
        if (code == CELL_FOOD || code == CELL_MEGA_FOOD || code == CELL_DOWNSTAIRS ||
            code == CELL_EXTRA_TIME)
            accepted = true;
        // Later, going on straight through empty cells will do.
        if (tries > 50 && code == CELL_EMPTY && w.dir == entry_dir) accepted = true;
        // Later still, any empty cell or TNT, and mostly a transporter.
        if (tries > 75) {
            if (code == CELL_EMPTY || code == CELL_TNT) accepted = true;
            if (code == CELL_TRANSPORTER && random_range(4) > 0) accepted = true;
        }
    }
    // With nothing accepted, the last draw stands.
}

}  // namespace zarpel
