// The program in a browser tab: the page calls zarpel_web_run with the switches it chose,
// once per game session, and may call zarpel_web_quit to end a session the normal way.
#include <emscripten.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/host.h"
#include "platform/hosts/web/browser_page.h"
#include "platform/hosts/web/web_host.h"
#include "platform/kept/score_keeper.h"
#include "shell/shell.h"

namespace {

// Where the page puts the maze file (its own or the player's) before each run.
constexpr const char* DATA_FOLDER = "/zarpel";

zarpel::host::web::web_host* g_running = nullptr;

}  // namespace

extern "C" {

// switches: the program's arguments, separated by spaces ("/V /3"); level: the speaker's
// level in per cent of full scale; keep_scores: the high-score table kept in the browser's
// local storage (the desktop's --keep-scores). Returns the program's exit status.
EMSCRIPTEN_KEEPALIVE int zarpel_web_run(const char* switches, int level, int small_speaker,
                                        int keep_scores) {
    std::vector<std::string> words{"zarpel"};
    std::istringstream in(switches);
    for (std::string w; in >> w;) words.push_back(w);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    zarpel::reset_program();
    zarpel::set_data_folders({DATA_FOLDER});
    using namespace zarpel::host::web;
    settings s{level / 100.0, small_speaker != 0};
    // Without the switch nothing is read or written, as on the desktop.
    web_host* warned = nullptr;
    local_scores stored(browser_storage());
    std::optional<zarpel::kept::score_keeper> keeper;
    if (keep_scores != 0) {
        keeper.emplace(stored, [&warned](const std::string& line) {
            if (warned != nullptr) warned->console_write("zarpel: " + line + "\n");
        });
        s.scores = &*keeper;
    }
    web_host machine(browser_page(), s);
    warned = &machine;
    g_running = &machine;
    zarpel::host::install(&machine);
    int status = 0;
    try {
        status = zarpel::program_main(static_cast<int>(words.size()), argv.data());
    } catch (const std::exception& e) {
        machine.console_write(std::string("zarpel: ") + e.what() + "\n");
        status = 3;
    }
    machine.finish();
    zarpel::host::install(nullptr);
    g_running = nullptr;
    return status;
}

EMSCRIPTEN_KEEPALIVE void zarpel_web_quit() {
    if (g_running != nullptr) g_running->request_quit();
}

}  // extern "C"
