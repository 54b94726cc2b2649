#include "game/rules.h"
#include "platform/graphics.h"
#include "sound/sound.h"

namespace zarpel {

void tick_timer(worm_state& w) {
    time_of_day now;
    gettime(&now);
    const int s = now.ti_sec, r = clock_ref.ti_sec;
    if (s == r) return;
    // Only the seconds are compared: a gap of a minute or more loses whole minutes.
    const int elapsed = s > r ? s - r : s - r + 60;
    w.time_left = static_cast<std::int16_t>(w.time_left - elapsed);
    clock_ref.ti_sec = now.ti_sec;
    if (w.time_left < 0) w.time_left = 0;

    // Drawn with the colours, fill and font that the playfield leaves in force.
    char text[10];
    bar(150, 1, 180, 10);
    itoa(w.time_left, text, 10);
    outtextxy(150, 0, text);

    if (w.time_left == 0) {
        if (life_over == 0) play_tune(tune_table[TUNE_TIME_UP]);
        w.lives = 0;
        life_over = 1;
    }
}

}  // namespace zarpel
