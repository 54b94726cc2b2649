// The run-time services the program takes from DOS, under their run-time names, written
// once over the host seam. They live in namespace zarpel, so inside it they hide the
// C library's functions of the same name (rand, time, puts, printf, exit, toupper).
#pragma once

#include <cstdint>

namespace zarpel {

// The time of day as gettime fills it: minutes, hours, hundredths, seconds.
struct time_of_day {
    std::uint8_t ti_min = 0;
    std::uint8_t ti_hour = 0;
    std::uint8_t ti_hund = 0;
    std::uint8_t ti_sec = 0;
};

// Thrown by exit(): the entry point (or a test) catches it and ends with the status.
struct program_exit {
    int status;
};

// Speaker: a steady tone until nosound(); 18 Hz and below (0 included) is ignored.
void sound(int hz);
void nosound();

// Waits ms milliseconds (0 returns at once). Waits run to absolute deadlines: lateness is
// carried to the next wait, and a stall of more than about 50 ms is dropped.
void delay(std::uint16_t ms);

// Keyboard buffer of the PC: 15 keys; a key without a character is 0 then its scan code.
int kbhit();
int getch();
inline constexpr int KEY_BUFFER_SIZE = 15;

void gettime(time_of_day* t);
std::int64_t time(std::int64_t* out);

// The program's own generator: the same numbers on every machine.
inline constexpr int RAND_MAX_VALUE = 32767;
void srand(unsigned seed);
int rand();

int puts(const char* text);
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int toupper(int c);
// Decimal (or other radix) text of a signed 16-bit value; utoa for unsigned 16-bit values.
char* itoa(int value, char* buffer, int radix);
char* utoa(unsigned value, char* buffer, int radix);

[[noreturn]] void exit(int status);

// How many waits the program has made: delays of 1 ms or more, and waits for a key. Time
// passes for the program only through them.
std::uint64_t waits_made();

// The time the program is due to be at, in host microseconds: the stamp of every speaker
// change. Equal to the host's clock unless a wait woke late.
std::uint64_t due_time_us();

// Called before every wait so that the picture is current while the program waits.
using idle_hook = void (*)();
void set_idle_hook(idle_hook hook);

// Called by the game loop once per tick, for a tool that watches the game (the trace). It
// must not call the host: the program has to do the same with it as without it.
using tick_hook = void (*)();
extern tick_hook game_tick_hook;
inline void tick_done() {
    if (game_tick_hook != nullptr) game_tick_hook();
}

// The due time as the last wait left it, without asking the host: for the tick hook.
std::uint64_t last_due_time_us();

// Back to program-start state: empty key buffer, generator seed 1, no carried lateness,
// no idle hook, no tick hook.
void reset_dos();

}  // namespace zarpel
