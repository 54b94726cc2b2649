// The desktop host: an SDL2 window, its keyboard, the speaker on the audio device and the
// system's clocks.
#pragma once

#include "platform/hosts/sdl/options.h"

namespace zarpel::kept {
class score_keeper;
}

namespace zarpel::host {

// Runs program(argc, argv) with the desktop host installed, on the calling thread, which
// must be the main one: the window's events and pictures are looked after in the program's
// waits. Returns the program's exit status. scores: the kept high-score table, or null for
// none.
int run_desktop(const sdl_options& options, int argc, char** argv, int (*program)(int, char**),
                kept::score_keeper* scores = nullptr);

}  // namespace zarpel::host
