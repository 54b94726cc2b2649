// Music strings, the note queue, the beep and the tune table.
#pragma once

#include <cstdint>

namespace zarpel {

inline constexpr int TUNE_TITLE_FINAL = 0;
inline constexpr int TUNE_TITLE = 1;
inline constexpr int TUNE_TIME_UP = 2;
inline constexpr int TUNE_LIFE_LOST = 3;
inline constexpr int TUNE_UPSTAIRS = 4;
inline constexpr int TUNE_DOWNSTAIRS = 5;
inline constexpr int TUNE_TRANSPORTER = 6;
inline constexpr int TUNE_WALL = 7;
inline constexpr int TUNE_FOOD = 8;
inline constexpr int TUNE_MEGA_FOOD = 9;
inline constexpr int TUNE_EXTRA_TIME = 10;
inline constexpr int TUNE_COUNT = 11;

extern const char* const tune_table[TUNE_COUNT];

// The music switch (1: on), flipped from the title and the keys and by the quiet switch.
extern std::int16_t sound_on;  // 1

// Music state that lasts from one tune to the next.
extern std::int16_t tempo;   // 120
extern std::int16_t octave;  // 3

// The background note queue: (frequency, milliseconds) pairs of words. It holds the longest
// title tune whole (280 words); words beyond its end are dropped, never written.
inline constexpr int NOTE_QUEUE_WORDS = 512;
extern std::uint16_t note_queue[NOTE_QUEUE_WORDS];
extern std::int16_t note_queue_len;

// Interprets a music string ended by "$": in the foreground it sounds the notes and returns
// when they are done; after "MB" it appends them to the note queue. Silent and instant
// while sound_on is 0.
void play_tune(const char* tune);
// The run of digits at pos, modulo 256; pos moves past them. 0 and pos unchanged when none.
std::uint8_t parse_number(const char* tune, int& pos);

// Plays the queued pairs until done or a key is waiting; always empties the queue.
void flush_note_queue();
// One tone for ms milliseconds, then silence, whatever sound_on says.
void beep(int freq_hz, int ms);

void reset_sound();

}  // namespace zarpel
