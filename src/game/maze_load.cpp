#include <cstdio>
#include <cstring>
#include <vector>

#include "game/maze_check.h"
#include "game/rules.h"
#include "platform/files.h"

namespace zarpel {

void load_maze_table() {
    std::FILE* file = fopen("WORMSCRN.DAT", "rb");
    if (file == nullptr) {
        printf("Can't read WORMSCRN.DAT\n");
        exit(1);
    }
    // Read aside, descrambled and checked first, so that the rules only ever see a maze that
    // keeps the worm inside the playfield; a longer file is read up to one table's worth.
    std::vector<std::uint8_t> bytes(MAZE_FILE_SIZE);
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    const auto problems = mazefile::descramble_and_check(bytes.data(), got);
    if (!problems.empty()) {
        printf("WORMSCRN.DAT is damaged: %s\n", mazefile::describe(problems.front()).c_str());
        exit(1);
    }
    static_assert(sizeof maze_table == MAZE_FILE_SIZE);
    std::memcpy(maze_table, bytes.data(), sizeof maze_table);
}

}  // namespace zarpel
