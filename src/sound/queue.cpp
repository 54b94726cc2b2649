// Playing the background note queue, and the plain beep.
#include "platform/dos.h"
#include "sound/sound.h"

namespace zarpel {

std::uint16_t note_queue[NOTE_QUEUE_WORDS] = {};
std::int16_t note_queue_len = 0;

void flush_note_queue() {
    if (sound_on != 0) {
        int len = note_queue_len;
        if (len > NOTE_QUEUE_WORDS) len = NOTE_QUEUE_WORDS;
        // The key test comes before each pair, so the menu answers within one note part.
        for (int i = 0; i + 1 < len && kbhit() == 0; i += 2) {
            sound(note_queue[i]);
            delay(note_queue[i + 1]);
            nosound();
        }
    }
    note_queue_len = 0;
}

void beep(int freq_hz, int ms) {
    sound(freq_hz);
    delay(static_cast<std::uint16_t>(ms < 0 ? 0 : (ms > 0xFFFF ? 0xFFFF : ms)));
    nosound();
}

}  // namespace zarpel
