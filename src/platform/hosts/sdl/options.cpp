#include "platform/hosts/sdl/options.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace zarpel::host {

namespace {

bool parse_int(std::string_view text, int low, int high, int& out) {
    if (text.empty() || text.size() > 6) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < low || v > high) return false;
    out = v;
    return true;
}

// One option; empty on success.
std::string apply(std::string_view arg, sdl_options& o) {
    std::string_view name = arg;
    std::string_view value;
    bool has_value = false;
    if (auto eq = arg.find('='); eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        has_value = true;
    }
    auto bad = [&] { return "Bad value in " + std::string(arg) + " (see --help)"; };
    auto flag = [&](bool& target) -> std::string {
        if (has_value) return bad();
        target = true;
        return {};
    };

    if (name == "--help") return flag(o.help);
    if (name == "--version") return flag(o.version);
    if (name == "--fullscreen") return flag(o.fullscreen);
    if (name == "--small-speaker") return flag(o.small_speaker);
    if (name == "--mute") return flag(o.mute);
    if (name == "--terminal") {
        o.terminal = true;
        if (!has_value) return {};
        if (value == "blocks")
            o.picture = terminal_picture::blocks;
        else if (value == "sixel")
            o.picture = terminal_picture::sixel;
        else if (value == "kitty")
            o.picture = terminal_picture::kitty;
        else
            return bad();
        return {};
    }
    if (name == "--no-pause-away") {
        bool off = false;
        std::string error = flag(off);
        if (off) o.pause_away = false;
        return error;
    }
    if (name == "--window") {
        auto x = value.find('x');
        if (!has_value || x == std::string_view::npos) return bad();
        if (!parse_int(value.substr(0, x), 320, 999'999, o.window_w) ||
            !parse_int(value.substr(x + 1), 200, 999'999, o.window_h))
            return bad();
        // Beyond this no display shows the whole window, and its pictures would take
        // gigabytes.
        if (o.window_w > MAX_WINDOW_SIDE || o.window_h > MAX_WINDOW_SIDE)
            return "Window too large in " + std::string(arg) + ": at most " +
                   std::to_string(MAX_WINDOW_SIDE) + " pixels on a side";
        return {};
    }
    if (name == "--display") {
        if (value == "4:3")
            o.display = scaling::aspect;
        else if (value == "stretch")
            o.display = scaling::stretch;
        else if (value == "pixel")
            o.display = scaling::pixel;
        else
            return bad();
        return {};
    }
    if (name == "--volume") {
        if (!parse_int(value, 0, 100, o.volume)) return bad();
        return {};
    }
    return "Unknown option " + std::string(arg) + " (see --help)";
}

}  // namespace

std::string take_host_options(int& argc, char** argv, sdl_options& options) {
    int kept = 1;
    std::string error;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--", 2) == 0) {
            if (error.empty()) error = apply(argv[i], options);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return error;
}

const char* host_options_help() {
    return "Window options:\n"
           "  --window=WxH      window size in pixels, at most the screen's\n"
           "                    (default: to suit the screen and the mode's width)\n"
           "  --fullscreen      start in fullscreen; Alt+Enter or F11 toggles it\n"
           "  --display=MODE    4:3 (default, as on the monitors of the day),\n"
           "                    stretch (fill the window) or pixel (whole-number scale)\n"
           "  --volume=N        speaker volume, 0 to 100 (default 25)\n"
           "  --small-speaker   soften the sound like a small speaker cone\n"
           "  --mute            no sound at all\n"
           "  --no-pause-away   play on while the window is minimised or in the\n"
           "                    background (by default the game, its clock and its\n"
           "                    sound stand still until the window is back)\n"
#if !defined(_WIN32)
           "  --terminal        play in this terminal instead of a window (the default\n"
           "                    when there is no display but a terminal), in the best\n"
           "                    picture it answers that it has\n"
           "  --terminal=KIND   the same, drawn in blocks (half blocks), sixel or kitty\n"
#endif
           "  --help            this text\n"
           "  --version         the name and version\n"
           "\n"
           "Gamepad (plugged in at any time):\n"
           "  d-pad, left stick  the cursor keys\n"
           "  A  P (play)           B      Esc (end the game)   Back  M (music)\n"
           "  X  D (demo)           Y      Q (quit, end game)   LB/L3/RB  speed 1/2/3\n"
           "  Start  space (pause; any button resumes)\n";
}

}  // namespace zarpel::host
