// The desktop host's own command-line options: long options beginning with "--", taken out
// of the argument list before the program reads its switches.
#pragma once

#include <string>

#include "platform/hosts/sdl/display_layout.h"

namespace zarpel::host {

// The largest window side --window takes; the display may allow less.
constexpr int MAX_WINDOW_SIDE = 8192;

// How the terminal host draws: as the terminal says it can, or as told.
enum class terminal_picture { ask, blocks, sixel, kitty };

struct sdl_options {
    int window_w = 0;  // 0: chosen for the screen
    int window_h = 0;
    bool fullscreen = false;
    scaling display = scaling::aspect;
    int volume = 25;  // percent of full scale; 25 is about -12 dBFS
    bool small_speaker = false;
    bool mute = false;
    bool terminal = false;  // play in the terminal instead of a window
    terminal_picture picture = terminal_picture::ask;
    bool pause_away = true;  // the game stands still while the window is away
    bool help = false;
    bool version = false;
};

// Takes every argument that begins with "--" out of argv (argc shrinks). Returns an error
// text for an option it does not know or a value it cannot use, else empty.
std::string take_host_options(int& argc, char** argv, sdl_options& options);

// The lines that --help adds after the program's usage text.
const char* host_options_help();

}  // namespace zarpel::host
