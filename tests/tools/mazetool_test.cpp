// The maze checks and the mazetool command line, run on the real binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "game/maze_check.h"
#include "game/maze_format.h"
#include "level_text.h"
#include "tool_support.h"

namespace zarpel::testing {
namespace {

namespace fs = std::filesystem;
using mazefile::FILE_SIZE;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<std::uint8_t> scrambled(std::vector<std::uint8_t> plain) {
    mazefile::scramble_grids(plain.data());
    return plain;
}

TEST(shipped_levels, pass_the_checks_as_text_and_as_the_built_maze_file) {
    EXPECT_TRUE(mazefile::check_plain(shipped_plain().data()).empty());

    auto text = run_mazetool({"check", levels_dir().string()});
    EXPECT_EQ(text.status, 0) << text.output;
    auto file = run_mazetool({"check", built_maze_file().string()});
    EXPECT_EQ(file.status, 0) << file.output;

    // The build packs exactly what data/levels says.
    EXPECT_EQ(read_file(built_maze_file()), scrambled(shipped_plain()));
}

TEST(shipped_levels, have_downstairs_on_every_level_but_the_last) {
    auto t = shipped_plain();
    for (int level = 0; level < mazefile::LEVELS; ++level) {
        int down = 0;
        for (int col = 0; col < mazefile::PLAY_COLS; ++col)
            for (int row = 0; row < mazefile::ROWS; ++row) down += cell(t, level, col, row) == 5;
        EXPECT_EQ(down > 0, level < mazefile::LEVELS - 1) << "level " << level + 1;
    }
}

// One broken maze file each: the fixture table with one thing wrong, and every line that
// `mazetool check` must print for it, no more.
struct broken_case;
void PrintTo(const broken_case& c, std::ostream* os);

struct broken_case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> spoil;
    std::vector<std::string> expected;  // empty: the file passes
    std::size_t size = FILE_SIZE;
};

void put(std::vector<std::uint8_t>& t, int level, int col, int row, std::uint8_t code) {
    cell(t, level - 1, col, row) = code;
}

const broken_case broken_cases[] = {
    {"the fixture itself", [](auto&) {}, {}},
    {"a longer file, read up to its first 10373 bytes", [](auto&) {}, {}, FILE_SIZE + 100},
    {"a short file",
     [](auto&) {},
     {"the file holds 10372 bytes; a maze file holds 10373"},
     FILE_SIZE - 1},
    {"an empty file", [](auto&) {}, {"the file holds 0 bytes; a maze file holds 10373"}, 0},
    {"a cell code above 8",
     [](auto& t) { put(t, 3, 12, 7, 9); },
     {"level 3, cell (12, 7): cell code 9 is not 0 to 8"}},
    {"the worm's own mark in the border",
     [](auto& t) { put(t, 1, 0, 3, 10); },
     {"level 1, cell (0, 3): cell code 10 is not 0 to 8"}},
    {"a gap in the border",
     [](auto& t) { put(t, 2, 0, 7, 0); },
     {"level 2, cell (0, 7): the border holds nothing; it may hold only walls and transporters"}},
    {"food on the border",
     [](auto& t) { put(t, 4, 20, 22, 3); },
     {"level 4, cell (20, 22): the border holds food; it may hold only walls and transporters"}},
    {"a start cell on a wall",
     [](auto& t) { put(t, 5, 5, 5, 1); },
     {"level 5, cell (5, 5): the start cell holds a wall; it must be empty"}},
    {"a start cell on the border",
     [](auto& t) { record(t, 5)[0] = 0; },
     {"level 6, cell (0, 5): the start cell is not inside the border"}},
    {"a start cell off the table",
     [](auto& t) { record(t, 5)[1] = 200; },
     {"level 6, cell (5, 200): the start cell is not inside the border"}},
    {"start direction 0",
     [](auto& t) { record(t, 6)[2] = 0; },
     {"level 7: start direction 0 is not 1 to 4 (up, right, down, left)"}},
    {"start direction 5",
     [](auto& t) { record(t, 6)[2] = 5; },
     {"level 7: start direction 5 is not 1 to 4 (up, right, down, left)"}},
    {"a wall ahead of the start",
     [](auto& t) { put(t, 8, 6, 5, 1); },
     {"level 8, cell (5, 5): the cell ahead of the start, moving right, holds a wall; it must be "
      "empty"}},
    {"food ahead of the start, facing up",
     [](auto& t) {
         record(t, 7)[2] = 1;
         put(t, 8, 5, 4, 3);
     },
     {"level 8, cell (5, 5): the cell ahead of the start, moving up, holds food; it must be "
      "empty"}},
    {"a name without its end",
     [](auto& t) { std::fill_n(record(t, 8) + 3, mazefile::NAME_SIZE, std::uint8_t('A')); },
     {"level 9: the level name does not end within its 20 bytes"}},
    {"a name with a control character",
     [](auto& t) { record(t, 8)[4] = 7; },
     {"level 9: the level name holds a character that cannot be shown"}},
    {"upstairs on the first level",
     [](auto& t) { put(t, 1, 10, 10, 6); },
     {"level 1, cell (10, 10): upstairs on the first level"}},
    {"downstairs on the last level",
     [](auto& t) { put(t, 11, 10, 10, 5); },
     {"level 11, cell (10, 10): downstairs on the last level"}},
    {"open downstairs, the next level fine all round", [](auto& t) { put(t, 2, 10, 10, 5); }, {}},
    {"downstairs onto a wall of the next level",
     [](auto& t) {
         put(t, 2, 10, 10, 5);
         put(t, 3, 11, 10, 1);
     },
     {"level 2, cell (10, 10): the downstairs entered moving right sends the worm onto a wall at "
      "(11, 10) "
      "of level 3"}},
    {"upstairs onto food of the level above",
     [](auto& t) {
         put(t, 4, 10, 10, 6);
         put(t, 3, 10, 9, 3);
     },
     {"level 4, cell (10, 10): the upstairs entered moving up sends the worm onto food at (10, 9) "
      "of level 3"}},
    {"downstairs in a corridor, the next level walled where no worm can come from",
     [](auto& t) {
         put(t, 2, 10, 9, 1);
         put(t, 2, 10, 11, 1);
         put(t, 2, 10, 10, 5);
         put(t, 3, 10, 9, 1);
         put(t, 3, 10, 11, 1);
     },
     {}},
    {"downstairs beside the border",
     [](auto& t) { put(t, 2, 1, 10, 5); },
     {"level 2, cell (1, 10): the downstairs entered moving left sends the worm onto the border at "
      "(0, 10) "
      "of level 3"}},
    {"downstairs in the border",
     [](auto& t) { put(t, 2, 0, 10, 5); },
     {"level 2, cell (0, 10): the border holds downstairs; it may hold only walls and transporters",
      "level 2, cell (0, 10): the downstairs entered moving left sends the worm off the playfield "
      "to (-1, 10) "
      "of level 3"}},
    {"a transporter inside, clear on both sides", [](auto& t) { put(t, 1, 10, 5, 2); }, {}},
    {"a transporter whose exit is a wall",
     [](auto& t) {
         put(t, 1, 10, 5, 2);
         put(t, 1, 27, 17, 1);
     },
     {"level 1, cell (10, 5): the transporter entered moving right sends the worm onto a wall at "
      "(27, 17)"}},
    {"a transporter whose exit is TNT",
     [](auto& t) {
         put(t, 1, 10, 5, 2);
         put(t, 1, 29, 17, 7);
     },
     {"level 1, cell (10, 5): the transporter entered moving left sends the worm onto TNT at (29, "
      "17)"}},
    {"a transporter beside the corner, mirrored beside the far corner",
     [](auto& t) { put(t, 3, 1, 1, 2); },
     {"level 3, cell (1, 1): the transporter entered moving up sends the worm onto the border at "
      "(37, 22)",
      "level 3, cell (1, 1): the transporter entered moving left sends the worm onto the border at "
      "(38, 21)"}},
    {"a transporter in the border, clear across the way", [](auto& t) { put(t, 5, 0, 7, 2); }, {}},
    {"a transporter in the border, food across the way",
     [](auto& t) {
         put(t, 5, 0, 7, 2);
         put(t, 5, 37, 15, 3);
     },
     {"level 5, cell (0, 7): the transporter entered moving left sends the worm onto food at (37, "
      "15)"}},
    {"a transporter in a corner, which nothing can enter",
     [](auto& t) { put(t, 5, 38, 22, 2); },
     {}},
    {"a transporter entered only from TNT",
     [](auto& t) {
         for (int col = 8; col <= 12; ++col)
             for (int row = 8; row <= 12; ++row) put(t, 6, col, row, 1);
         put(t, 6, 10, 10, 2);
         put(t, 6, 10, 9, 7);
         put(t, 6, 10, 8, 0);
         put(t, 6, 28, 11, 1);  // the mirror of (10, 11), the cell beyond
     },
     {"level 6, cell (10, 10): the transporter entered moving down sends the worm onto a wall at "
      "(28, 11)"}},
    {"troubles on two levels, each reported",
     [](auto& t) {
         put(t, 2, 0, 7, 0);
         put(t, 10, 17, 3, 9);
     },
     {"level 2, cell (0, 7): the border holds nothing; it may hold only walls and transporters",
      "level 10, cell (17, 3): cell code 9 is not 0 to 8"}},
};

void PrintTo(const broken_case& c, std::ostream* os) {
    *os << c.what;
}

class broken_file : public ::testing::TestWithParam<broken_case> {};

TEST_P(broken_file, is_reported_line_by_line_with_its_level_cell_and_reason) {
    const broken_case& c = GetParam();
    auto plain = plain_table();
    c.spoil(plain);
    auto bytes = scrambled(plain);
    bytes.resize(c.size, 0x5A);

    scratch_folder dir;
    write_file(dir / "maze.dat", bytes);
    auto r = run_mazetool({"check", (dir / "maze.dat").string()});

    if (c.expected.empty()) {
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(mazefile::check_file(bytes.data(), bytes.size()).empty());
        return;
    }
    EXPECT_EQ(r.status, 1);
    auto got = lines_of(r.output);
    auto want = c.expected;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(cases, broken_file, ::testing::ValuesIn(broken_cases),
                         case_name<broken_case>);

TEST(check, counts_a_level_from_one_and_leaves_the_cell_out_where_none_is_concerned) {
    EXPECT_EQ(mazefile::describe({0, 3, 4, "why"}), "level 1, cell (3, 4): why");
    EXPECT_EQ(mazefile::describe({10, -1, -1, "why"}), "level 11: why");
    EXPECT_EQ(mazefile::describe({-1, -1, -1, "why"}), "why");
}

TEST(round_trip, packing_then_unpacking_gives_the_same_text) {
    scratch_folder dir;
    ASSERT_EQ(run_mazetool({"pack", levels_dir().string(), (dir / "maze.dat").string()}).status, 0);
    auto r = run_mazetool({"unpack", (dir / "maze.dat").string(), (dir / "text").string()});
    ASSERT_EQ(r.status, 0) << r.output;
    for (int level = 0; level < mazefile::LEVELS; ++level) {
        auto name = mazetool::level_file_name(level);
        EXPECT_EQ(read_text(dir / "text" / name), read_text(levels_dir() / name)) << name;
    }
}

TEST(round_trip, unpacking_then_packing_gives_the_same_bytes) {
    // The built file, and a fixture that uses every cell code and the longest name.
    auto fixture = plain_table();
    const char long_name[] = "Nineteen characters";
    std::copy_n(long_name, 19, record(fixture, 4) + 3);
    for (std::uint8_t code = 0; code <= 8; ++code)
        cell(fixture, 4, 10 + code, 18) = code == 6 ? 3 : code;
    cell(fixture, 4, 10, 20) = 6;
    record(fixture, 4)[2] = 3;

    scratch_folder dir;
    write_file(dir / "fixture.dat", scrambled(fixture));
    for (const fs::path& original : {built_maze_file(), dir / "fixture.dat"}) {
        auto r = run_mazetool({"unpack", original.string(), (dir / "text").string()});
        ASSERT_EQ(r.status, 0) << r.output;
        r = run_mazetool({"pack", (dir / "text").string(), (dir / "again.dat").string()});
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(read_file(dir / "again.dat"), read_file(original)) << original;
    }
}

TEST(round_trip, a_packed_file_has_zero_column_39_and_names_padded_with_zeros) {
    scratch_folder dir;
    // Junk after the name's end and in column 39 of the original must not survive a repack.
    auto plain = shipped_plain();
    for (int level = 0; level < mazefile::LEVELS; ++level) {
        std::uint8_t* r = record(plain, level);
        std::uint8_t* end = std::find(r + 3, r + 3 + mazefile::NAME_SIZE, 0);
        std::fill(end + 1, r + 3 + mazefile::NAME_SIZE, std::uint8_t('z'));
        std::fill(r + 920, r + mazefile::RECORD_SIZE, std::uint8_t(0xEE));
    }
    auto bytes = scrambled(plain);
    bytes.resize(FILE_SIZE + 7, 1);
    write_file(dir / "junk.dat", bytes);
    ASSERT_EQ(run_mazetool({"unpack", (dir / "junk.dat").string(), (dir / "text").string()}).status,
              0);
    ASSERT_EQ(run_mazetool({"pack", (dir / "text").string(), (dir / "clean.dat").string()}).status,
              0);
    EXPECT_EQ(read_file(dir / "clean.dat"), read_file(built_maze_file()));
}

// Command lines, good and bad. {dir} stands for a scratch folder that the case's set-up
// has filled.
struct command_case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string expected;  // a line of the output, or its start when it ends in "..."
    std::function<void(const scratch_folder&)> setup = [](const scratch_folder&) {};
    const char* must_not_exist = nullptr;
};

void copy_levels(const scratch_folder& d) {
    fs::create_directories(d / "levels");
    for (int level = 0; level < mazefile::LEVELS; ++level) {
        auto name = mazetool::level_file_name(level);
        fs::copy_file(levels_dir() / name, d / "levels" / name);
    }
}

// Replaces the first occurrence of from in a copied level's text.
void edit_level(const scratch_folder& d, int level, const std::string& from,
                const std::string& to) {
    auto path = d / "levels" / mazetool::level_file_name(level);
    auto text = read_text(path);
    auto at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("no '" + from + "' in " + path.string());
    write_text(path, text.replace(at, from.size(), to));
}

const command_case command_cases[] = {
    {"no arguments", {}, 2, "usage: mazetool pack DIR FILE..."},
    {"pack without its file", {"pack", "{dir}"}, 2, "usage: mazetool pack DIR FILE..."},
    {"check with two paths", {"check", "{dir}", "{dir}"}, 2, "usage: mazetool pack DIR FILE..."},
    {"an unknown command", {"frob", "a", "b"}, 2, "usage: mazetool pack DIR FILE..."},
    {"help", {"--help"}, 0, "usage: mazetool pack DIR FILE..."},
    {"check of a missing file",
     {"check", "{dir}/missing.dat"},
     1,
     "mazetool: cannot read {dir}/missing.dat: No such file or directory"},
    {"unpack of a missing file",
     {"unpack", "{dir}/missing.dat", "{dir}/out"},
     1,
     "mazetool: cannot read {dir}/missing.dat: No such file or directory",
     {},
     "out"},
    {"unpack of a folder",
     {"unpack", "{dir}", "{dir}/out"},
     1,
     "mazetool: cannot read {dir}: it is a folder",
     {},
     "out"},
    {"pack of a missing folder",
     {"pack", "{dir}/nowhere", "{dir}/maze.dat"},
     1,
     "mazetool: cannot read {dir}/nowhere: not a folder",
     {},
     "maze.dat"},
    {"pack of a folder without levels",
     {"pack", "{dir}", "{dir}/maze.dat"},
     1,
     "cannot read {dir}/level01.txt: No such file or directory",
     {},
     "maze.dat"},
    {"pack of levels that do not parse",
     {"pack", "{dir}/levels", "{dir}/maze.dat"},
     1,
     "{dir}/levels/level03.txt, line 6: unknown field 'nmae'; the fields are name: and start:",
     [](const scratch_folder& d) {
         copy_levels(d);
         edit_level(d, 2, "name:", "nmae:");
     },
     "maze.dat"},
    {"pack of levels that fail the checks",
     {"pack", "{dir}/levels", "{dir}/maze.dat"},
     1,
     "level 11, cell (0, 0): the border holds nothing; it may hold only walls and transporters",
     [](const scratch_folder& d) {
         copy_levels(d);
         edit_level(d, 10, "\n#", "\n.");  // the first cell of the grid
     },
     "maze.dat"},
    {"check of levels that fail the checks",
     {"check", "{dir}/levels"},
     1,
     "level 11, cell (0, 0): the border holds nothing; it may hold only walls and transporters",
     [](const scratch_folder& d) {
         copy_levels(d);
         edit_level(d, 10, "\n#", "\n.");
     }},
    {"pack into a folder that does not exist",
     {"pack", "{dir}/levels", "{dir}/nowhere/maze.dat"},
     1,
     "mazetool: cannot write {dir}/nowhere/maze.dat: No such file or directory",
     copy_levels},
    {"unpack of a short file",
     {"unpack", "{dir}/short.dat", "{dir}/out"},
     1,
     "{dir}/short.dat: the file holds 100 bytes; a maze file holds 10373",
     [](const scratch_folder& d) {
         write_file(d / "short.dat", std::vector<std::uint8_t>(100, 1));
     },
     "out"},
    {"unpack of a file that text cannot show",
     {"unpack", "{dir}/odd.dat", "{dir}/out"},
     1,
     "level 3: cell (12, 7) holds code 9, which has no character",
     [](const scratch_folder& d) {
         auto t = plain_table();
         cell(t, 2, 12, 7) = 9;
         write_file(d / "odd.dat", scrambled(t));
     },
     "out"},
    {"check of a good file",
     {"check", "{dir}/levels"},
     0,
     "{dir}/levels: all 11 levels pass",
     copy_levels},
};

std::string with_dir(std::string s, const scratch_folder& d) {
    for (std::size_t at; (at = s.find("{dir}")) != std::string::npos;)
        s.replace(at, 5, d.path().string());
    return s;
}

void PrintTo(const command_case& c, std::ostream* os) {
    *os << c.what;
}

class command_line : public ::testing::TestWithParam<command_case> {};

TEST_P(command_line, gives_its_status_and_message) {
    const command_case& c = GetParam();
    scratch_folder d;
    if (c.setup) c.setup(d);
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(with_dir(a, d));
    auto r = run_mazetool(args);
    EXPECT_EQ(r.status, c.status) << r.output;
    std::string want = with_dir(c.expected, d);
    auto lines = lines_of(r.output);
    bool found = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        if (want.ends_with("...")) return line.starts_with(want.substr(0, want.size() - 3));
        return line == want;
    });
    EXPECT_TRUE(found) << "wanted: " << want << "\ngot:\n" << r.output;
    if (c.must_not_exist != nullptr) {
        EXPECT_FALSE(fs::exists(d / c.must_not_exist));
    }
}

INSTANTIATE_TEST_SUITE_P(cases, command_line, ::testing::ValuesIn(command_cases),
                         case_name<command_case>);

}  // namespace
}  // namespace zarpel::testing
