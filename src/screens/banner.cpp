#include "platform/graphics.h"
#include "screens/screens.h"

namespace zarpel {

void draw_banner_text(const char* text) {
    settextjustify(CENTER_TEXT, CENTER_TEXT);
    settextstyle(COMPLEX_FONT, HORIZ_DIR, 4);
    if (max_color >= 31) {
        // Eleven layers rising one pixel at a time, light grey to dark, so the top layer
        // stands out of the screen.
        for (int i = 3; i <= 13; ++i) {
            setcolor(31 - i);
            outtextxy(center_x, third_y - i, text);
        }
    } else {
        // Without the grey ramp a single shadow, two pixels right and down.
        setcolor(color_dim);
        outtextxy(center_x + 2, third_y - 12, text);
    }
    setcolor(color_text);
    outtextxy(center_x, third_y - 14, text);
}

}  // namespace zarpel
