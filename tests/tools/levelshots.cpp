// levelshots: draws the playfield of each of the eleven levels as a play game shows it on
// arrival, in the 256-colour mode on the headless host, and writes levelNN.png.
//
//   levelshots OUT_DIR      run in the folder that holds WORMSCRN.DAT
#include <cstdio>
#include <string>

#include "game/rules.h"
#include "platform/graphics.h"
#include "platform/hosts/headless/headless_host.h"
#include "screens/screens.h"
#include "shell/shell.h"
#include "sound/sound.h"

using namespace zarpel;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: levelshots OUT_DIR   (run where WORMSCRN.DAT lies)\n", stderr);
        return 2;
    }
    const std::string out = argv[1];
    host::headless machine;
    host::install(&machine);
    try {
        reset_program();
        char name[] = "levelshots";
        char vga[] = "/V";
        char* args[] = {name, vga};
        start_up(2, args);
        setup_screens();
        load_maze_table();
        for (int level = 0; level < MAZE_LEVELS; ++level) {
            cleardevice();
            worm = worm_state{};
            worm.level = static_cast<std::uint8_t>(level);
            worm.lives = 3;
            worm.length = 5;
            worm.time_left = 100;
            draw_playfield(worm);
            refresh_counters(worm);
            present_framebuffer();
            char file[32];
            std::snprintf(file, sizeof file, "/level%02d.png", level + 1);
            if (!machine.write_png(out + file)) {
                std::fprintf(stderr, "levelshots: cannot write %s%s\n", out.c_str(), file);
                return 1;
            }
        }
    } catch (const program_exit& e) {
        std::fputs(machine.console().c_str(), stderr);
        return e.status;
    }
    return 0;
}
