#include "game/rules.h"
#include "sound/sound.h"

namespace zarpel {

namespace {

constexpr int KEY_UP = 72;
constexpr int KEY_LEFT = 75;
constexpr int KEY_RIGHT = 77;
constexpr int KEY_DOWN = 80;
constexpr int KEY_ESC = 27;

void pause_game() {
    // The key that ends the pause is used up whole and does nothing else.
    if (getch() == 0) getch();
    // Paused time, and the part of a second before the pause, is not counted.
    gettime(&clock_ref);
}

// A maze that holds the worm in bounces, jumps and stairs, with the music off, lets no time
// pass: the loop would spin a core until the countdown ran out by the wall clock. The
// checks refuse such mazes; should one get through, past the bound every poll waits a
// millisecond, and the countdown ends the life in its own time.
void pace_timeless_ticks() {
    const std::uint64_t waits = waits_made();
    if (waits != waits_seen) {
        waits_seen = waits;
        timeless_ticks = 0;
        return;
    }
    if (timeless_ticks < TIMELESS_TICKS_BOUND) ++timeless_ticks;
    if (timeless_ticks < TIMELESS_TICKS_BOUND) return;
    delay(1);
    waits_seen = waits_made();
}

}  // namespace

void poll_keyboard(worm_state& w) {
    pace_timeless_ticks();
    if (!kbhit()) return;
    const int c = getch();
    if (c == 0) {
        switch (getch()) {
            case KEY_UP:
                w.dir = DIR_UP;
                break;
            case KEY_RIGHT:
                w.dir = DIR_RIGHT;
                break;
            case KEY_DOWN:
                w.dir = DIR_DOWN;
                break;
            case KEY_LEFT:
                w.dir = DIR_LEFT;
                break;
            default:
                break;
        }
        return;
    }
    switch (toupper(c)) {
        case KEY_ESC:
        case 'Q':
            w.lives = 0;
            life_over = 1;
            break;
        case ' ':
            pause_game();
            break;
        case '1':
        case '2':
        case '3':
            step_delay = SPEED_STEP_DELAYS[c - '1'];
            break;
        case 'M':
            sound_on = sound_on != 0 ? 0 : 1;
            break;
        default:
            break;
    }
}

}  // namespace zarpel
