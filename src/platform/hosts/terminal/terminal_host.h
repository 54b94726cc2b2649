// The terminal host: the picture in sixel, kitty's graphics or half blocks on the
// terminal's alternate screen, keys from its input, the speaker on the audio device when
// there is one. The program runs on the calling thread; the host's waits read the keys,
// follow resizes and draw.
#pragma once

namespace zarpel::kept {
class score_keeper;
}

namespace zarpel::host {

// The picture: as the terminal answers it can show, or as told.
enum class terminal_drawing { ask, blocks, sixel, kitty };

struct terminal_settings {
    bool mute = false;
    double level = 0.25;  // speaker level, 1.0 = full scale
    bool small_speaker = false;
    terminal_drawing picture = terminal_drawing::ask;
    kept::score_keeper* scores = nullptr;  // the kept high-score table, if any
};

// Standard input and output are both a terminal.
bool terminal_offered();
// No display is named (DISPLAY, WAYLAND_DISPLAY) but there is a terminal to play in.
bool terminal_preferred();

// Runs program(argc, argv) with the terminal host installed and returns its exit status.
// The terminal is put back as it was on every way out: the program's end or exit(), a
// signal that ends the process, a crash.
int run_terminal(const terminal_settings& settings, int argc, char** argv,
                 int (*program)(int, char**));

}  // namespace zarpel::host
