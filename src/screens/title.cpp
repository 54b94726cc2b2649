#include <string>

#include "game/rules.h"
#include "platform/graphics.h"
#include "screens/screens.h"
#include "sound/sound.h"
#include "version.h"

namespace zarpel {

void draw_title_screen() {
    draw_banner_text("- Zarpel -");

    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    setcolor(color_frame);
    rectangle(center_x - 60, center_y - 2, center_x + 60, center_y + 14);
    setcolor(color_menu);
    outtextxy(center_x, center_y + 6, "Demo Play Quit");
    // Two pixels lower, the marks fall under the D, the P and the Q.
    setcolor(color_text);
    outtextxy(center_x, center_y + 8, "_    _    _   ");

    settextstyle(SMALL_FONT, HORIZ_DIR, 4);
    setcolor(color_text);
    outtextxy(center_x, 2 * third_y, "Steer the worm, eat, find the stairs down");
    setcolor(color_dim);
    outtextxy(center_x, 2 * third_y + 15, "A free game under the MIT licence");
    const std::string version = std::string("v") + VERSION;
    outtextxy(center_x, 2 * third_y + 45, version.c_str());
    settextjustify(LEFT_TEXT, TOP_TEXT);
}

void run_main_menu() {
    for (;;) {
        if (title_dirty != 0) {
            cleardevice();
            draw_title_screen();
            title_dirty = 0;
        }

        int key = 0;
        // After a game that ended on the last level the menu plays the finale.
        play_tune(tune_table[worm.level >= 10 ? TUNE_TITLE_FINAL : TUNE_TITLE]);
        if (note_queue_len > 0) flush_note_queue();
        // The title tunes set their own tempo; the game's tunes are written for 120.
        tempo = 120;

        // Every waiting byte is read and the last one counts, so a cursor key acts by its
        // scan code.
        while (kbhit() != 0) key = getch();
        if (key == 0) key = 'D';

        switch (toupper(key)) {
            case 'D':
                if (sound_on == 0) delay(2000);
                demo_mode = 1;
                run_game(worm);
                break;
            case 'M':
                sound_on = sound_on != 0 ? 0 : 1;
                break;
            case 'P':
                run_game(worm);
                break;
            case 'Q':
                return;
            default:
                break;
        }
    }
}

}  // namespace zarpel
