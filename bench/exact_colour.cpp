// The share of drawn pixels that the window shows at their exact colour, per video mode, at
// the window the desktop opens by default on a screen of the given size. The screens are
// the reference pictures of tests/screens/golden; a pixel is drawn when its colour differs
// from the screen's background (its most common colour), and shown at its exact colour when
// at least one window pixel whose centre falls inside it has that colour.
//
//   exact_colour [GOLDEN_DIR] [SCREEN_WxH] [WINDOW_WxH]
//
// Without WINDOW_WxH, each mode's default window on that screen (all of it usable).
#include "support/exact_colour.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/hosts/sdl/display_layout.h"
#include "platform/hosts/sdl/picture_scaler.h"
#include "support/png_read.h"

namespace {

bool parse_size(const char* text, int& w, int& h) {
    return std::sscanf(text, "%dx%d", &w, &h) == 2 && w > 0 && h > 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zarpel;
    const std::string dir = argc > 1 ? argv[1] : ZARPEL_TREE_SOURCE_DIR "/tests/screens/golden";
    int screen_w = 1920, screen_h = 1080, fixed_w = 0, fixed_h = 0;
    if ((argc > 2 && !parse_size(argv[2], screen_w, screen_h)) ||
        (argc > 3 && !parse_size(argv[3], fixed_w, fixed_h))) {
        std::fprintf(stderr, "usage: exact_colour [GOLDEN_DIR] [SCREEN_WxH] [WINDOW_WxH]\n");
        return 2;
    }
    const char* modes[] = {"cga", "ega", "vga256"};
    const char* screens[] = {"title", "legend", "high_scores", "playfield"};
    std::printf("screen %dx%d\n%-7s %-10s %10s %10s %9s\n", screen_w, screen_h, "mode", "window",
                "drawn", "exact", "share");
    for (const char* mode : modes) {
        long drawn = 0, exact = 0;
        int win_w = 0, win_h = 0;
        for (const char* screen : screens) {
            const std::string path = dir + "/" + screen + "_" + mode + ".png";
            testing::rgb_image image;
            if (!testing::read_png(path, image)) {
                std::fprintf(stderr, "exact_colour: cannot read %s\n", path.c_str());
                return 1;
            }
            // The picture as the program hands it over: indices and a palette.
            std::map<std::uint32_t, int> count;
            std::vector<std::uint32_t> palette;
            std::map<std::uint32_t, std::uint8_t> index_of;
            std::vector<std::uint8_t> pixels;
            for (std::uint32_t c : image.pixels) {
                if (index_of.emplace(c, static_cast<std::uint8_t>(palette.size())).second)
                    palette.push_back(c);
                pixels.push_back(index_of[c]);
                ++count[c];
            }
            std::uint32_t background = 0;
            int most = 0;
            for (const auto& [c, n] : count)
                if (n > most) most = n, background = c;
            if (fixed_w > 0) {
                win_w = fixed_w;
                win_h = fixed_h;
            } else {
                host::default_window(screen_w, screen_h, image.width, win_w, win_h);
            }
            host::picture_scaler scaler;
            scaler.set_window(win_w, win_h, host::scaling::aspect);
            scaler.update(pixels.data(), image.width, image.height, palette.data(),
                          static_cast<int>(palette.size()));
            const host::layout l = host::compute_layout(win_w, win_h, image.width, image.height,
                                                        host::scaling::aspect);
            const testing::exact_count n = testing::count_exact_colour(
                image.pixels, image.width, image.height, scaler.canvas(), win_w, l.out, background);
            drawn += n.counted;
            exact += n.exact;
        }
        char window[32];
        std::snprintf(window, sizeof window, "%dx%d", win_w, win_h);
        std::printf("%-7s %-10s %10ld %10ld %8.1f%%\n", mode, window, drawn, exact,
                    drawn > 0 ? 100.0 * double(exact) / double(drawn) : 100.0);
    }
    return 0;
}
