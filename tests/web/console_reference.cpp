// What the program prints on the headless machine for a maze file: the page must show the
// same text. It starts a game (P) a second in and leaves with Q, when it still runs.
//
//   web_console_reference MAZE_FILE OUT_TXT
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/hosts/headless/headless_host.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MAZE_FILE OUT_TXT\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path folder = fs::absolute(argv[2]).parent_path() / "console_reference_data";
    fs::create_directories(folder);
    fs::copy_file(argv[1], folder / "WORMSCRN.DAT", fs::copy_options::overwrite_existing);

    zarpel::host::headless machine;
    zarpel::reset_program();
    zarpel::set_data_folders({folder.string()});
    zarpel::host::install(&machine);
    machine.set_time_limit_ms(120'000);
    machine.press_char(1'000, 'p');
    machine.press_char(60'000, 'q');
    std::string a0 = "zarpel", a1 = "/V";
    char* args[] = {a0.data(), a1.data(), nullptr};
    const int status = zarpel::program_main(2, args);
    zarpel::host::install(nullptr);
    std::ofstream(argv[2]) << machine.console();
    std::printf("status %d\n", status);
    return 0;
}
