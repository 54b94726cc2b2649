// The desktop host's own options: long options beginning with "--", taken out of the
// argument list before the program reads its switches, and the same options as lines of
// the settings file. One table serves both spellings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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
    bool pause_away = true;    // the game stands still while the window is away
    bool keep_scores = false;  // the high-score table kept from one run to the next
    bool help = false;
    bool version = false;
};

// Takes every argument that begins with "--" out of argv (argc shrinks). Returns an error
// text for an option it does not know or a value it cannot use, else empty. An on/off
// option is turned off by its "--no-" form, so that the command line can undo the
// settings file.
std::string take_host_options(int& argc, char** argv, sdl_options& options);

// Applies the text of a settings file: "name = value" a line, by an option's long name
// without the dashes; on/off options take yes or no (also true/false, on/off). Empty lines
// and lines that begin with '#' are skipped. Each line that cannot be used adds one warning,
// "<shown_as>:<line>: <why>", and the others still apply; help and version are not
// settings.
void apply_settings(std::string_view text, const std::string& shown_as, sdl_options& options,
                    std::vector<std::string>& warnings);

// The lines that --help adds after the program's usage text.
const char* host_options_help();

}  // namespace zarpel::host
