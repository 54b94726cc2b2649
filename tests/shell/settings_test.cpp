// The desktop's options in their two spellings: the settings file under the command line.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/hosts/sdl/options.h"

namespace zarpel::host {

// What a failed comparison prints.
void PrintTo(const sdl_options& o, std::ostream* os) {
    *os << "window " << o.window_w << "x" << o.window_h << ", fullscreen " << o.fullscreen
        << ", display " << static_cast<int>(o.display) << ", volume " << o.volume
        << ", small-speaker " << o.small_speaker << ", mute " << o.mute << ", terminal "
        << o.terminal << ", picture " << static_cast<int>(o.picture) << ", keep-scores "
        << o.keep_scores << ", help " << o.help << ", version " << o.version;
}

// Compares the same twelve fields that PrintTo prints, so EXPECT_EQ on whole option sets works; a
// field left out here would let two differing option sets pass as equal.
bool operator==(const sdl_options& a, const sdl_options& b) {
    return a.window_w == b.window_w && a.window_h == b.window_h && a.fullscreen == b.fullscreen &&
           a.display == b.display && a.volume == b.volume && a.small_speaker == b.small_speaker &&
           a.mute == b.mute && a.terminal == b.terminal && a.picture == b.picture &&
           a.keep_scores == b.keep_scores && a.help == b.help && a.version == b.version;
}

namespace {

// The file first, then the command line, as the program reads them.
struct layered {
    // Starts from a default sdl_options, so any field that neither layer names keeps its default.
    sdl_options options;
    // Filled only by apply_settings; the command line reports through error instead.
    std::vector<std::string> warnings;
    std::string error;  // the command line's
};

// Applies the file, then the command line, to the same options, so a later layer overwrites only
// the fields it names. Warnings are prefixed with "zarpel.conf:" and the file's line number.
layered read_both(const std::string& file, std::vector<std::string> args) {
    layered r;
    apply_settings(file, "zarpel.conf", r.options, r.warnings);
    // Puts a program name at argv[0], as main would receive it, so the first real option sits at
    // argv[1].
    args.insert(args.begin(), "zarpel");
    std::vector<char*> argv;
    // args is a by-value copy, so these pointers into its strings stay valid until read_both
    // returns.
    for (auto& a : args) argv.push_back(a.data());
    // argv ends with a null pointer like main's, but argc below counts only the strings.
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    // An empty string means every argument was accepted.
    r.error = take_host_options(argc, argv.data(), r.options);
    return r;
}

// Every case expects an empty error and no warnings; only the resulting options differ.
TEST(Settings, TheCommandLineOverridesTheFileOptionByOption) {
    const std::string file =
        "window = 1280x960\nfullscreen = yes\ndisplay = pixel\nvolume = 40\n"
        "small-speaker = yes\nmute = yes\nterminal = yes\nkeep-scores = yes\n";
    sdl_options all_from_file;
    all_from_file.window_w = 1280;
    all_from_file.window_h = 960;
    all_from_file.fullscreen = true;
    all_from_file.display = scaling::pixel;
    all_from_file.volume = 40;
    all_from_file.small_speaker = true;
    all_from_file.mute = true;
    all_from_file.terminal = true;
    all_from_file.keep_scores = true;

    struct layer_case {
        const char* what;
        std::string file;
        std::vector<std::string> args;
        sdl_options expected;
    };
    // Only window, display and volume are given again; the flags stay as the file set them.
    sdl_options overridden = all_from_file;
    overridden.window_w = 800;
    overridden.window_h = 600;
    overridden.display = scaling::aspect;
    overridden.volume = 70;
    // Each --no- form clears its flag while window, display and volume from the file stay.
    sdl_options all_off = all_from_file;
    all_off.fullscreen = all_off.small_speaker = all_off.mute = all_off.terminal =
        all_off.keep_scores = false;
    // Built from defaults: the file's "no" and "off" lines leave these flags off, and the command
    // line then turns three of them on.
    sdl_options turned_on;
    turned_on.mute = turned_on.small_speaker = turned_on.keep_scores = true;
    const layer_case cases[] = {
        {"the file alone", file, {}, all_from_file},
        {"values given again",
         file,
         {"--window=800x600", "--display=4:3", "--volume=70"},
         overridden},
        {"every flag turned off",
         file,
         {"--no-fullscreen", "--no-small-speaker", "--no-mute", "--no-terminal",
          "--no-keep-scores"},
         all_off},
        {"flags the file turns off, turned on",
         "mute = no\nsmall-speaker = off\nkeep-scores = no\n",
         {"--mute", "--small-speaker", "--keep-scores"},
         turned_on},
        {"the last line of a name wins",
         "volume = 10\nvolume = 40\n",
         {},
         [] {
             // The second volume line replaces the first: 10 then 40 gives 40.
             sdl_options o;
             o.volume = 40;
             return o;
         }()},
        {"the terminal's picture in the file",
         "terminal = sixel\n",
         {},
         [] {
             // One line both turns the terminal on and chooses its picture.
             sdl_options o;
             o.terminal = true;
             o.picture = terminal_picture::sixel;
             return o;
         }()},
        {"and another on the command line",
         "terminal = sixel\n",
         {"--terminal=kitty"},
         [] {
             // --terminal=kitty replaces the file's sixel picture and leaves the terminal on.
             sdl_options o;
             o.terminal = true;
             o.picture = terminal_picture::kitty;
             return o;
         }()},
        {"spellings of on and off",
         "mute = TRUE\nfullscreen = On\nfullscreen = no\n",
         {},
         [] {
             // TRUE and On are accepted whatever their case, and the later "fullscreen = no"
             // undoes "On", so fullscreen keeps its default.
             sdl_options o;
             o.mute = true;
             return o;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const layered r = read_both(c.file, c.args);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.warnings, std::vector<std::string>{});
        EXPECT_EQ(r.options, c.expected);
    }
}

// Line numbers count from 1 and include the line that starts with a byte-order mark. CRLF endings
// and padding around names are accepted.
TEST(Settings, EachLineThatCannotBeUsedWarnsOnceAndTheRestApply) {
    const std::string file =
        "\xEF\xBB\xBF# written by hand\r\n"
        "volume = 400\r\n"
        "  window = 1024x768  \r\n"
        "colour = blue\n"
        "fullscreen = maybe\n"
        "display=stretch\n"
        "just some words\n"
        "help = yes\n"
        "window = 9000x9000\n"
        "\n"
        "\t# mute = yes\n"
        "small-speaker = yes\n"
        "--mute = yes\n"
        "no-mute = yes\n";
    const layered r = read_both(file, {});
    EXPECT_EQ(r.warnings,
              (std::vector<std::string>{
                  "zarpel.conf:2: Bad value in volume = 400 (see --help)",
                  "zarpel.conf:4: Unknown setting colour (see --help)",
                  "zarpel.conf:5: Bad value in fullscreen = maybe (see --help)",
                  "zarpel.conf:7: not \"name = value\": just some words",
                  "zarpel.conf:8: Unknown setting help (see --help)",
                  "zarpel.conf:9: Window too large in window = 9000x9000: at most 8192 pixels "
                  "on a side",
                  "zarpel.conf:13: Unknown setting --mute (see --help)",
                  "zarpel.conf:14: Unknown setting no-mute (see --help)",
              }));
    sdl_options expected;
    expected.window_w = 1024;  // the bad window of line 9 leaves line 3's
    expected.window_h = 768;
    // "display=stretch" shows that spaces around the equals sign are optional.
    expected.display = scaling::stretch;
    expected.small_speaker = true;
    EXPECT_EQ(r.options, expected);
}

// A --no- form that takes a value, or a --no- form of an option that is not on/off, is rejected.
// Bad values and unknown names give different messages.
TEST(Settings, OnlyOnOffOptionsHaveANoForm) {
    struct no_case {
        const char* arg;
        std::string error;
    };
    const no_case cases[] = {
        {"--no-mute", ""},
        {"--no-terminal", ""},
        {"--no-mute=yes", "Bad value in --no-mute=yes (see --help)"},
        {"--no-window", "Unknown option --no-window (see --help)"},
        {"--no-help", "Unknown option --no-help (see --help)"},
        {"--no-version", "Unknown option --no-version (see --help)"},
        {"--no-", "Unknown option --no- (see --help)"},
        {"--no-terminal=kitty", "Bad value in --no-terminal=kitty (see --help)"},
        {"--terminal=paper", "Bad value in --terminal=paper (see --help)"},
        {"--no-no-mute", "Unknown option --no-no-mute (see --help)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        // The file is empty, so only the command line argument decides the error.
        EXPECT_EQ(read_both("", {c.arg}).error, c.error);
    }
}

}  // namespace
}  // namespace zarpel::host
