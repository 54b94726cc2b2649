#include "game/random.h"
#include "platform/files.h"
#include "platform/graphics.h"
#include "screens/screens.h"

namespace zarpel {

std::uint16_t high_scores[6] = {};

namespace {

constexpr int NO_ENTRY = -1;

// Where the score goes: the highest place whose entry it equals or beats, so a tie goes
// in above the scores it ties with. NO_ENTRY when it is below all of them.
int enter_score(std::uint16_t score) {
    int n = NO_ENTRY;
    while (n < 5 && score >= high_scores[n + 1]) ++n;
    if (n == NO_ENTRY) return NO_ENTRY;
    for (int i = 0; i < n; ++i) high_scores[i] = high_scores[i + 1];
    high_scores[n] = score;
    return n;
}

void draw_score_row(int i) {
    char number[8];
    outtextxy(center_x, center_y + 50 - 10 * i, utoa(high_scores[i], number, 10));
}

}  // namespace

void show_high_scores(worm_state& w) {
    const int entry = enter_score(w.score);
    // Saved before the screen, which the player may close at any moment.
    if (entry != NO_ENTRY) write_kept_scores(high_scores);

    cleardevice();
    draw_banner_text("- High Scores -");
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    setcolor(color_dim);
    for (int i = 0; i < 6; ++i) draw_score_row(i);

    if (entry != NO_ENTRY) {
        for (int step = 0; step < 40; ++step) {
            // A random colour each time, 0 hiding it for a moment; it settles on white.
            const int color = step < 39 ? random_range(max_color) : 15;
            setcolor(color);
            draw_score_row(entry);
            delay(75);
        }
    }
    delay(2000);
}

void show_item_legend() {
    cleardevice();
    settextjustify(CENTER_TEXT, CENTER_TEXT);
    settextstyle(SMALL_FONT, HORIZ_DIR, 4);
    setcolor(color_text);
    for (int code = CELL_TRANSPORTER; code <= CELL_EXTRA_TIME; ++code) {
        paint_cell(code, 13, 2 * code);
        outtextxy(center_x, 16 * (code + 1), item_names[code]);
        delay(750);
    }
    delay(1000);
}

}  // namespace zarpel
