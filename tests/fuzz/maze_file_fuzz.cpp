// Arbitrary bytes as the maze file, through the game's loader. The loader must refuse with
// its one line and status 1 exactly the files that the checks refuse, take a good file
// whole (a longer one up to its length), and a maze it takes must survive a short demo.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "game/maze_check.h"
#include "game/maze_format.h"
#include "game/rules.h"
#include "platform/graphics.h"
#include "platform/host.h"
#include "screens/screens.h"
#include "shell/shell.h"

namespace {

using namespace zarpel;

constexpr std::int64_t CALENDAR_US = 1'767'268'800LL * 1'000'000;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_private_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::write_maze_file(data, size);
    reset_program();
    fuzz::bounded_machine machine(CALENDAR_US + static_cast<std::int64_t>(size) * 1'000'000);
    host::install(&machine);

    bool refused = false;
    try {
        load_maze_table();
    } catch (const program_exit& e) {
        if (e.status != 1) fuzz::fail("the load ended with status " + std::to_string(e.status));
        refused = true;
    }

    const auto problems = mazefile::check_file(data, size);
    if (refused != !problems.empty())
        fuzz::fail(refused ? "the loader refused a file that passes the checks"
                           : "the loader took a file that fails the checks");
    if (refused) {
        const std::string& out = machine.console();
        if (out.empty() || out.back() != '\n' || out.find('\n') != out.size() - 1)
            fuzz::fail("the refusal is not one line: " + out);
        for (const auto& p : problems) (void)mazefile::describe(p);
        host::install(nullptr);
        return 0;
    }

    // Taken: the table is the file's first 10373 bytes with the grids descrambled.
    std::vector<std::uint8_t> plain(data, data + mazefile::FILE_SIZE);
    mazefile::scramble_grids(plain.data());
    if (std::memcmp(maze_table, plain.data(), plain.size()) != 0)
        fuzz::fail("the table is not the file");

    // A silent demo on it, drawn in the 256-colour mode.
    std::string a0 = "ZARPEL", a1 = "/V", a2 = "/M";
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    start_up(3, argv);
    setup_screens();
    machine.set_time_limit_ms(40'000);
    demo_mode = 1;
    bool settled = false;
    try {
        run_game(worm);
        settled = true;
    } catch (const host::script_exhausted&) {
    }
    fuzz::check_cells_after_game(plain, settled);
    free_tile_images();
    closegraph();
    host::install(nullptr);
    return 0;
}
