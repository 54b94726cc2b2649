// The music-string interpreter: notes, lengths, octave, tempo, pauses and mode switches,
// sounded at once or appended to the note queue.
#include <cstring>

#include "platform/dos.h"
#include "sound/sound.h"

namespace zarpel {

std::int16_t sound_on = 1;
std::int16_t tempo = 120;
std::int16_t octave = 3;

namespace {

// Octave 7; naturals C to B, then their sharps. E and B have no sharp: silent.
constexpr std::uint16_t note_freq[14] = {4186, 4699, 5274, 5588, 6272, 7040, 7902,
                                         4435, 4978, 0,    5920, 6645, 7459, 0};

constexpr std::uint32_t MAX_MS = 0xFFFF;  // what delay can wait

struct call_state {
    const char* tune = nullptr;
    int pos = 0;
    std::uint8_t note_length = 4;
    std::uint8_t articulation = 7;
    bool foreground = true;

    char peek() const { return tune[pos]; }
};

bool at_end(char c) {
    return c == '$' || c == '\0';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::uint32_t clamp_ms(std::uint32_t ms) {
    return ms > MAX_MS ? MAX_MS : ms;
}

// Duration of one note or pause of the current length, before any dot.
std::uint32_t base_duration(std::uint8_t length) {
    if (tempo <= 0 || length == 0) return 0;
    double d = (120.0 / tempo) * (2000.0 / length);
    if (d >= static_cast<double>(MAX_MS)) return MAX_MS;
    return static_cast<std::uint32_t>(d);
}

// A length number that follows a note or "P"; 0 keeps the current length.
void read_length(call_state& s) {
    std::uint8_t n = parse_number(s.tune, s.pos);
    if (n != 0) s.note_length = n;
}

// One dot lengthens by half.
std::uint32_t apply_dot(call_state& s, std::uint32_t d) {
    if (s.peek() != '.') return d;
    ++s.pos;
    return clamp_ms(d * 3 / 2);
}

void queue_pair(std::uint16_t hz, std::uint32_t ms) {
    // Beyond the end of the queue the music is dropped, never written.
    if (note_queue_len < 0 || note_queue_len + 2 > NOTE_QUEUE_WORDS) return;
    note_queue[note_queue_len] = hz;
    note_queue[note_queue_len + 1] = static_cast<std::uint16_t>(ms);
    note_queue_len = static_cast<std::int16_t>(note_queue_len + 2);
}

std::uint16_t frequency(int index) {
    if (index < 0 || index >= 14) return 0;  // a sharp and a flat together on E to B
    if (octave < 0 || octave > 7) return 0;
    return static_cast<std::uint16_t>(note_freq[index] >> (7 - octave));
}

void play_note(call_state& s, char letter) {
    int index = letter - 'C';
    if (index < 0) index += 7;
    ++s.pos;
    if (s.peek() == '#' || s.peek() == '+') {
        index += 7;
        ++s.pos;
    }
    if (s.peek() == 'b' || s.peek() == '-') {
        index += 6;
        ++s.pos;
    }
    if (is_digit(s.peek())) read_length(s);
    std::uint32_t d = apply_dot(s, base_duration(s.note_length));
    std::uint32_t on = d * s.articulation / 8;
    std::uint32_t rest = d - on;
    if (sound_on == 0) return;
    std::uint16_t f = frequency(index);
    if (s.foreground) {
        sound(f);
        delay(static_cast<std::uint16_t>(on));
        nosound();
        delay(static_cast<std::uint16_t>(rest));
    } else {
        queue_pair(f, on);
        queue_pair(0, rest);
    }
}

void play_pause(call_state& s) {
    read_length(s);
    std::uint32_t d = apply_dot(s, base_duration(s.note_length));
    if (sound_on == 0) return;
    if (s.foreground) {
        delay(static_cast<std::uint16_t>(d));
    } else {
        queue_pair(0, d);
    }
}

void set_mode(call_state& s) {
    char x = s.peek();
    if (at_end(x)) return;  // nothing to consume past the end of the string
    ++s.pos;
    switch (x) {
        case 'B':
            s.foreground = false;
            break;
        case 'F':
            s.foreground = true;
            break;
        case 'L':
            s.articulation = 8;
            break;
        case 'N':
            s.articulation = 7;
            break;
        case 'S':
            s.articulation = 6;
            break;
        default:
            s.articulation = 7;
            break;
    }
}

}  // namespace

std::uint8_t parse_number(const char* tune, int& pos) {
    std::uint8_t value = 0;
    while (is_digit(tune[pos])) {
        value = static_cast<std::uint8_t>(value * 10 + (tune[pos] - '0'));
        ++pos;
    }
    return value;
}

void play_tune(const char* tune) {
    if (tune == nullptr) return;
    call_state s{tune};
    while (!at_end(s.peek())) {
        char c = s.peek();
        if (c >= 'A' && c <= 'G') {
            play_note(s, c);
            continue;
        }
        ++s.pos;
        switch (c) {
            case '<':
                if (octave > 0) --octave;
                break;
            case '>':
                if (octave < 7) ++octave;
                break;
            case 'L':
                read_length(s);
                break;
            case 'O':
                octave = parse_number(s.tune, s.pos);
                break;
            case 'T': {
                std::uint8_t t = parse_number(s.tune, s.pos);
                if (t != 0) tempo = t;
                break;
            }
            case 'P':
                play_pause(s);
                break;
            case 'M':
                set_mode(s);
                break;
            default:
                break;
        }
    }
}

void reset_sound() {
    sound_on = 1;
    tempo = 120;
    octave = 3;
    std::memset(note_queue, 0, sizeof note_queue);
    note_queue_len = 0;
}

}  // namespace zarpel
