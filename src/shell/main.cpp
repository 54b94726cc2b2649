// The desktop program: the window's own options first, then the game on the SDL host.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/host.h"
#include "platform/hosts/sdl/host_os.h"
#include "platform/hosts/sdl/options.h"
#include "platform/hosts/sdl/sdl_host.h"
#if !defined(_WIN32)
#include "platform/hosts/terminal/terminal_host.h"
#endif
#include "platform/kept/score_file.h"
#include "platform/kept/score_keeper.h"
#include "replay/session.h"
#include "shell/shell.h"
#include "version.h"

namespace {

zarpel::replay::session_options g_session;

// Where the settings are read from; empty when this user has no folder for them.
std::string settings_file() {
    const std::string folder = zarpel::user_config_folder("zarpel");
    return folder.empty() ? folder : folder + "/zarpel.conf";
}

// Where the high scores are kept; empty when this user has no folder for them.
std::string scores_folder() {
    return zarpel::user_data_folder("zarpel");
}

// The kept scores' warnings: at once on the desktop; in the terminal, once it is put back.
bool g_hold_warnings = false;
std::vector<std::string> g_held_warnings;

void warn(const std::string& line) {
    if (g_hold_warnings)
        g_held_warnings.push_back(line);
    else
        std::fprintf(stderr, "zarpel: %s\n", line.c_str());
}

// The settings file under the command line: what it cannot use is told, one line each, and
// the rest applies. The program never writes it.
void read_settings(const std::string& path, zarpel::host::sdl_options& options) {
    std::string text, error;
    switch (zarpel::read_text_file(path, text, error)) {
        case zarpel::text_file::missing:
            return;
        case zarpel::text_file::failed:
            std::fprintf(stderr, "zarpel: cannot read %s: %s\n", path.c_str(), error.c_str());
            return;
        case zarpel::text_file::read:
            break;
    }
    std::vector<std::string> warnings;
    zarpel::host::apply_settings(text, path, options, warnings);
    for (const std::string& w : warnings) std::fprintf(stderr, "zarpel: %s\n", w.c_str());
}

// The program on the desktop's thread, with a recorder or player between it and the window.
int session_program(int argc, char** argv) {
    return zarpel::replay::run_program_session(g_session, argc, argv);
}

}  // namespace

int main(int argc, char** original_argv) {
    zarpel::host::os::claim_standard_streams();
    zarpel::host::os::ignore_broken_pipes();
    zarpel::host::os::prepare_console();
    std::vector<std::string> arguments = zarpel::host::os::arguments(argc, original_argv);
    std::vector<char*> argument_pointers;
    argument_pointers.reserve(arguments.size() + 1);
    for (std::string& a : arguments) argument_pointers.push_back(a.data());
    argument_pointers.push_back(nullptr);
    argc = static_cast<int>(arguments.size());
    char** argv = argument_pointers.data();
    std::string error = zarpel::replay::take_session_options(argc, argv, g_session);
    if (!error.empty()) {
        std::fprintf(stderr, "zarpel: %s\n", error.c_str());
        return 1;
    }
    // The maze file is looked for from wherever the game is started.
    zarpel::set_data_folders(zarpel::standard_data_folders("zarpel", ZARPEL_DATADIR));
    if (g_session.headless || !g_session.timedemo.empty()) {
        if (argc > 1) {
            std::fprintf(stderr, "zarpel: the switches come from the recording\n");
            return 1;
        }
        return zarpel::replay::run_headless_session(g_session);
    }
    zarpel::host::sdl_options options;
    const std::string settings = settings_file();
    if (!settings.empty()) read_settings(settings, options);
    error = zarpel::host::take_host_options(argc, argv, options);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (options.version) {
        std::printf("Zarpel %s\n", zarpel::VERSION);
        return 0;
    }
    if (options.help) {
        // The program's own usage text, as it prints it when started without a switch.
        zarpel::host::console_only console(stdout);
        zarpel::host::install(&console);
        zarpel::program_main(1, argv);
        zarpel::host::install(nullptr);
        std::printf("\n%s%s", zarpel::host::host_options_help(),
                    zarpel::replay::session_options_help());
        std::printf("\n%s", zarpel::describe_data_folders("WORMSCRN.DAT").c_str());
        std::printf(
            "\nSettings: the window options, but --help and --version, may also\n"
            "stand one a line in %s as \"name = value\"\n"
            "(window = 1280x960, mute = yes); the command line overrides them.\n",
            settings.empty() ? "$XDG_CONFIG_HOME/zarpel/zarpel.conf" : settings.c_str());
        const std::string scores = scores_folder();
        std::printf("With --keep-scores the high scores are kept in %s/scores.\n",
                    scores.empty() ? "$XDG_DATA_HOME/zarpel" : scores.c_str());
        return 0;
    }
    int (*program)(int, char**) = g_session.any() ? session_program : zarpel::program_main;
    // Without --keep-scores nothing is read or written, as on the original machine.
    std::optional<zarpel::kept::score_file> score_file;
    std::optional<zarpel::kept::score_keeper> keeper;
    if (options.keep_scores) {
        const std::string folder = scores_folder();
        if (folder.empty()) {
            warn("no folder to keep the high scores in (no HOME, XDG_DATA_HOME or APPDATA)");
        } else {
            score_file.emplace(folder);
            keeper.emplace(*score_file, warn);
        }
    }
    zarpel::kept::score_keeper* scores = keeper ? &*keeper : nullptr;
#if defined(_WIN32)
    if (options.terminal) {
        std::fprintf(stderr, "zarpel: --terminal: this Windows build plays in a window only\n");
        return 1;
    }
#else
    if (options.terminal || zarpel::host::terminal_preferred()) {
        if (!options.terminal)
            std::fprintf(stderr, "zarpel: no display; playing in this terminal (--terminal)\n");
        using zarpel::host::terminal_drawing;
        using zarpel::host::terminal_picture;
        const terminal_drawing drawing =
            options.picture == terminal_picture::blocks  ? terminal_drawing::blocks
            : options.picture == terminal_picture::sixel ? terminal_drawing::sixel
            : options.picture == terminal_picture::kitty ? terminal_drawing::kitty
                                                         : terminal_drawing::ask;
        const zarpel::host::terminal_settings terminal{options.mute, options.volume / 100.0,
                                                       options.small_speaker, drawing, scores};
        g_hold_warnings = true;
        const int status = zarpel::host::run_terminal(terminal, argc, argv, program);
        g_hold_warnings = false;
        for (const std::string& line : g_held_warnings) warn(line);
        return status;
    }
#endif
    return zarpel::host::run_desktop(options, argc, argv, program, scores);
}
