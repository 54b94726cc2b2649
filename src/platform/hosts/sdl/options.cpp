/*
 * Parses the desktop host's long options from the command line and from settings-file text through
 * one table, OPTIONS, whose entries name a bool field of sdl_options, a value reader, or both.
 * apply_argument splits "--name=value", resolves a "no-" prefix and dispatches. apply_line splits
 * "name = value", trims both sides, and maps yes/no words before falling back to the reader.
 * take_host_options compacts argv around the options it consumes, and apply_settings walks the
 * text line by line. Errors come back as text, and empty means success.
 */
#include "platform/hosts/sdl/options.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

namespace zarpel::host {

namespace {

// Only 1 to 6 ASCII digits pass, so v stays below 1,000,000 and cannot overflow; signs and spaces
// fail. For example, "0640" gives 640, while "-5" fails. out is untouched on failure.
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

// A value option's reader: empty on success, else the error text. shown is the option as
// it was written, for the message.
using value_reader = std::string (*)(std::string_view value, std::string_view shown,
                                     sdl_options& o);

std::string bad(std::string_view shown) {
    return "Bad value in " + std::string(shown) + " (see --help)";
}

// Splits at the first 'x', so "1280x960" gives 1280 by 960. "640x" fails on the empty height,
// "800x600x2" fails on the second 'x', and "320x199" fails the lower bound.
std::string read_window(std::string_view value, std::string_view shown, sdl_options& o) {
    const auto x = value.find('x');
    if (x == std::string_view::npos) return bad(shown);
    int w = 0, h = 0;
    if (!parse_int(value.substr(0, x), 320, 999'999, w) ||
        !parse_int(value.substr(x + 1), 200, 999'999, h))
        return bad(shown);
    // Beyond this no display shows the whole window, and its pictures would take gigabytes.
    if (w > MAX_WINDOW_SIDE || h > MAX_WINDOW_SIDE)
        return "Window too large in " + std::string(shown) + ": at most " +
               std::to_string(MAX_WINDOW_SIDE) + " pixels on a side";
    // Both sides are stored only after both pass, so a bad value keeps the earlier size.
    o.window_w = w;
    o.window_h = h;
    return {};
}

std::string read_display(std::string_view value, std::string_view shown, sdl_options& o) {
    if (value == "4:3")
        o.display = scaling::aspect;
    else if (value == "stretch")
        o.display = scaling::stretch;
    else if (value == "pixel")
        o.display = scaling::pixel;
    else
        return bad(shown);
    return {};
}

std::string read_volume(std::string_view value, std::string_view shown, sdl_options& o) {
    // parse_int writes o.volume only on success, so a rejected value keeps the previous volume.
    if (!parse_int(value, 0, 100, o.volume)) return bad(shown);
    return {};
}

// The terminal with the picture it is to draw; alone, the on/off option.
std::string read_terminal(std::string_view value, std::string_view shown, sdl_options& o) {
    if (value == "blocks")
        o.picture = terminal_picture::blocks;
    else if (value == "sixel")
        o.picture = terminal_picture::sixel;
    else if (value == "kitty")
        o.picture = terminal_picture::kitty;
    else
        return bad(shown);
    // Any kind also turns the terminal on, so "--terminal=sixel" implies "--terminal".
    o.terminal = true;
    return {};
}

// An on/off option names its field; a value option its reader; one with both is on/off
// alone and takes a value too. Actions (help, version) are on/off options that only the
// command line takes.
struct option_spec {
    std::string_view name;
    // A pointer to a bool member of sdl_options, set through o.*flag.
    bool sdl_options::*flag = nullptr;
    value_reader read = nullptr;
    // Marks help and version: apply_line refuses them, and their "--no-" form is unknown.
    bool action = false;
};

// Searched linearly by find(); names match exactly, without the dashes.
constexpr option_spec OPTIONS[] = {
    {"window", nullptr, read_window},
    {"fullscreen", &sdl_options::fullscreen},
    {"display", nullptr, read_display},
    {"volume", nullptr, read_volume},
    {"small-speaker", &sdl_options::small_speaker},
    {"mute", &sdl_options::mute},
    {"terminal", &sdl_options::terminal, read_terminal},
    {"pause-away", &sdl_options::pause_away},
    {"keep-scores", &sdl_options::keep_scores},
    {"help", &sdl_options::help, nullptr, true},
    {"version", &sdl_options::version, nullptr, true},
};

const option_spec* find(std::string_view name) {
    for (const option_spec& spec : OPTIONS)
        if (spec.name == name) return &spec;
    return nullptr;
}

// One command-line option; empty on success.
std::string apply_argument(std::string_view arg, sdl_options& o) {
    // The caller has checked the "--" prefix, so "--volume=40" gives the name "volume" and the
    // value "40".
    std::string_view name = arg.substr(2);
    std::string_view value;
    bool has_value = false;
    if (auto eq = name.find('='); eq != std::string_view::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        has_value = true;
    }
    auto unknown = [arg] { return "Unknown option " + std::string(arg) + " (see --help)"; };
    bool on = true;
    const option_spec* spec = find(name);
    // A name missing from the table but starting with "no-" turns an on/off option off.
    // "--no-window" is unknown because window has no flag, and "--no-help" is unknown because help
    // is an action.
    if (spec == nullptr && name.substr(0, 3) == "no-") {
        spec = find(name.substr(3));
        if (spec == nullptr || spec->flag == nullptr || spec->action) return unknown();
        on = false;
    }
    if (spec == nullptr) return unknown();
    // Only the "on" form takes a value, and only when a reader exists. "--terminal=kitty" goes to
    // read_terminal, but "--no-terminal=kitty" and "--mute=1" fall through and fail below as bad
    // values.
    if (has_value && on && spec->read != nullptr) return spec->read(value, arg, o);
    // This also rejects a value option given bare, such as "--window".
    if (spec->flag == nullptr || has_value) return bad(arg);
    o.*(spec->flag) = on;
    return {};
}

// Trailing '\r' is stripped too, so files with CRLF line ends read like LF files.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Only a is lowered, so b must already be lower case, as the yes/no words are.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

// One line of the settings file; empty on success.
std::string apply_line(std::string_view line, sdl_options& o) {
    // The first '=' splits the line, so a value may itself contain '='.
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return "not \"name = value\": " + std::string(line);
    const std::string_view name = trimmed(line.substr(0, eq));
    const std::string_view value = trimmed(line.substr(eq + 1));
    const option_spec* spec = find(name);
    if (spec == nullptr || spec->action)
        return "Unknown setting " + std::string(name) + " (see --help)";
    // Value-only options get the trimmed value, and the whole line is passed as shown, so a
    // message quotes it.
    if (spec->flag == nullptr) return spec->read(value, line, o);
    // "mute = Yes" sets mute. "terminal = kitty" matches neither list and reaches read_terminal,
    // while "mute = 1" ends in bad(line).
    for (const char* yes : {"yes", "true", "on"})
        if (equal_ignoring_case(value, yes)) {
            o.*(spec->flag) = true;
            return {};
        }
    for (const char* no : {"no", "false", "off"})
        if (equal_ignoring_case(value, no)) {
            o.*(spec->flag) = false;
            return {};
        }
    return spec->read != nullptr ? spec->read(value, line, o) : bad(line);
}

}  // namespace

std::string take_host_options(int& argc, char** argv, sdl_options& options) {
    // argv[0] stays in place, and non-option arguments keep their order.
    int kept = 1;
    std::string error;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--", 2) == 0) {
            // After the first failure, later "--" arguments are still taken out of argv but no
            // longer applied, so the first error is the one returned.
            if (error.empty()) error = apply_argument(argv[i], options);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    // kept never exceeds the original argc, so this stays inside the argv array, which holds argc
    // + 1 entries, and keeps it null-terminated.
    argv[argc] = nullptr;
    return error;
}

void apply_settings(std::string_view text, const std::string& shown_as, sdl_options& options,
                    std::vector<std::string>& warnings) {
    // A byte-order mark, as some editors write one.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // Blank and '#' lines are counted too, so warnings carry the file's own line numbers.
    int number = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // The last line may lack '\n' and is then taken whole. A final '\n' empties text, so it
        // adds no extra line.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        // Lines are trimmed first, so an indented '#' also marks a comment.
        if (line.empty() || line.front() == '#') continue;
        const std::string error = apply_line(line, options);
        if (!error.empty())
            warnings.emplace_back(shown_as + ":" + std::to_string(number) + ": ").append(error);
    }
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
           "  --keep-scores     keep the high-score table from one run to the next\n"
           "  --no-OPTION       turn an on/off option off (--no-mute), one that the\n"
           "                    settings file turns on\n"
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
