// Arbitrary music strings through the interpreter, in the foreground and into the
// background queue, from any tempo and octave that earlier strings can leave. The
// interpreter must stop at the end of the string, keep within the queue, and hand the
// speaker only tones it can play.
//
// Input: flags, tempo, octave, then the string's bytes (cut at a zero byte).
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "game/world.h"
#include "platform/host.h"
#include "shell/shell.h"
#include "sound/sound.h"

namespace {

using namespace zarpel;

constexpr int MUSIC_OFF = 1 << 0;
constexpr int BACKGROUND = 1 << 1;  // "MB" in front of the string
constexpr int DOLLAR = 1 << 2;      // "$" after it
constexpr int KEY_WAITING = 1 << 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::reader in(data, size);
    const std::uint8_t flags = in.byte();
    const std::uint8_t start_tempo = in.byte();
    const std::uint8_t start_octave = in.byte();

    std::string tune = (flags & BACKGROUND) != 0 ? "MB" : "";
    tune.append(reinterpret_cast<const char*>(in.here()), in.left());
    if ((flags & DOLLAR) != 0) tune += '$';

    reset_program();
    fuzz::bounded_machine machine;
    if ((flags & KEY_WAITING) != 0) machine.press_char(0, ' ');
    host::install(&machine);
    sound_on = (flags & MUSIC_OFF) != 0 ? 0 : 1;
    // "T" leaves 1 to 255 and "O" 0 to 255; 0 stands for the start values.
    if (start_tempo != 0) tempo = start_tempo;
    if (start_octave != 0) octave = start_octave;

    play_tune(tune.c_str());
    if (note_queue_len < 0 || note_queue_len > NOTE_QUEUE_WORDS || note_queue_len % 2 != 0)
        fuzz::fail("queue length " + std::to_string(note_queue_len));
    if (sound_on == 0 &&
        (note_queue_len != 0 || machine.now_us() != 0 || !machine.speaker_log().empty()))
        fuzz::fail("a silent tune sounded, queued or took time");
    if (tempo < 1 || tempo > 255 || octave < 0 || octave > 255)
        fuzz::fail("tempo " + std::to_string(tempo) + ", octave " + std::to_string(octave));
    flush_note_queue();
    if (note_queue_len != 0) fuzz::fail("the queue was not emptied");

    std::uint64_t last = 0;
    for (const auto& change : machine.speaker_log()) {
        if (change.hz != 0 && change.hz <= 18)
            fuzz::fail("the speaker was handed " + std::to_string(change.hz) + " Hz");
        if (change.at_us < last) fuzz::fail("the speaker's changes went back in time");
        last = change.at_us;
    }
    host::install(nullptr);
    return 0;
}
