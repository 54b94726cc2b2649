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

// Splits on '\n' with getline. A last line without a newline is kept, and a final newline adds no
// empty line, so outputs compare line for line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Takes the table by value and scrambles the copy in place, giving the bytes a maze file holds on
// disk; the caller's table stays plain.
std::vector<std::uint8_t> scrambled(std::vector<std::uint8_t> plain) {
    mazefile::scramble_grids(plain.data());
    return plain;
}

// The shipped levels must pass three times: the library check on the plain table, then mazetool
// check on the text folder and on the file the build made.
TEST(ShippedLevels, PassTheChecksAsTextAndAsTheBuiltMazeFile) {
    EXPECT_TRUE(mazefile::check_plain(shipped_plain().data()).empty());

    // check takes either a folder of text levels or a maze file, and status 0 means every level
    // passed.
    auto text = run_mazetool({"check", levels_dir().string()});
    EXPECT_EQ(text.status, 0) << text.output;
    auto file = run_mazetool({"check", built_maze_file().string()});
    EXPECT_EQ(file.status, 0) << file.output;

    // The build packs exactly what data/levels says.
    EXPECT_EQ(read_file(built_maze_file()), scrambled(shipped_plain()));
}

// Code 5 is downstairs. Each level but the last needs at least one, and the last must have none,
// so the two booleans must agree; for level 11 both are false.
TEST(ShippedLevels, HaveDownstairsOnEveryLevelButTheLast) {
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

// spoil edits the plain table before it is scrambled. size is then the file's length: below 10373
// the file is cut short, and above it 0x5A bytes are added.
struct broken_case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> spoil;
    std::vector<std::string> expected;  // empty: the file passes
    std::size_t size = FILE_SIZE;
};

// Takes the level counted from 1, as the messages print it, while cell() counts from 0. For
// example, put(t, 3, 12, 7, 9) writes table level 2 and is reported as "level 3, cell (12, 7)".
void put(std::vector<std::uint8_t>& t, int level, int col, int row, std::uint8_t code) {
    cell(t, level - 1, col, row) = code;
}

// The messages fix the codes these cases use: 0 nothing, 1 wall, 2 transporter, 3 food, 5
// downstairs, 6 upstairs and 7 TNT. record(t, n) counts levels from 0, so record(t, 5) is level 6.
// The fixture levels used here start at (5, 5) moving right. Nineteen 'W's at 8 pixels each make
// 152 pixels, and 220 + 52 = 280 - 8 gives the 52.
const broken_case broken_cases[] = {
    {"the fixture itself", [](auto&) {}, {}},
    {"a longer file, read up to its first 10373 bytes", [](auto&) {}, {}, FILE_SIZE + 100},
    {"a short file",
     [](auto&) {},
     {"the file holds 10372 bytes; a maze file holds 10373"},
     FILE_SIZE - 1},
    {"an empty file", [](auto&) {}, {"the file holds 0 bytes; a maze file holds 10373"}, 0},
    {"a one-byte file", [](auto&) {}, {"the file holds 1 byte; a maze file holds 10373"}, 1},
    {"a name of nineteen wide letters, running under the lives symbols",
     [](auto& t) { std::fill_n(record(t, 3) + mazefile::NAME_OFFSET, 19, std::uint8_t('W')); },
     {"level 4: the level name is 152 pixels wide in the status line; it must end 8 pixels "
      "before the lives symbols, so at most 52 fit"}},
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
         // Direction 1 faces the start up, so (5, 4) becomes the cell ahead, and it gets food.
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
    {"a name with an escape, which must not reach the terminal",
     [](auto& t) { record(t, 3)[5] = 0x1b; },
     {"level 4: the level name holds a character that cannot be shown"}},
    {"upstairs on the first level",
     [](auto& t) { put(t, 1, 10, 10, 6); },
     {"level 1, cell (10, 10): upstairs on the first level"}},
    {"downstairs on the last level",
     [](auto& t) { put(t, 11, 10, 10, 5); },
     {"level 11, cell (10, 10): downstairs on the last level"}},
    {"open downstairs, the next level fine all round", [](auto& t) { put(t, 2, 10, 10, 5); }, {}},
    {"downstairs onto a wall of the next level",
     [](auto& t) {
         // Stairs carry the worm to the next level, one step on from the same column and row.
         // Entered moving right at (10, 10), they put it on (11, 10) of level 3, here a wall.
         put(t, 2, 10, 10, 5);
         put(t, 3, 11, 10, 1);
     },
     {"level 2, cell (10, 10): the downstairs entered moving right sends the worm onto a wall at "
      "(11, 10) "
      "of level 3"}},
    {"upstairs onto food of the level above",
     [](auto& t) {
         // Upstairs on level 4, entered moving up at (10, 10), lead to (10, 9) of level 3, where
         // food now lies.
         put(t, 4, 10, 10, 6);
         put(t, 3, 10, 9, 3);
     },
     {"level 4, cell (10, 10): the upstairs entered moving up sends the worm onto food at (10, 9) "
      "of level 3"}},
    {"downstairs in a corridor, the next level walled where no worm can come from",
     [](auto& t) {
         // Walls above and below the stairs leave left and right as the only ways in. The walls at
         // (10, 9) and (10, 11) of level 3 would be reached only by a vertical entry, so nothing
         // is reported.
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
         // For these inner transporters the reported exit is the cell beyond the transporter in
         // the direction of travel, mirrored through the centre. Moving right, the cell beyond is
         // (11, 5), and (38 - 11, 22 - 5) = (27, 17). Moving left, (9, 5) mirrors to (29, 17).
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
         // A block of wall from (8, 8) to (12, 12) holds the transporter at its centre, with TNT
         // above it and an empty cell above that. The only way in is moving down through the TNT,
         // and that way is still checked.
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
         // Both faults are listed: the check goes on past a level that already has a problem.
         put(t, 2, 0, 7, 0);
         put(t, 10, 17, 3, 9);
     },
     {"level 2, cell (0, 7): the border holds nothing; it may hold only walls and transporters",
      "level 10, cell (17, 3): cell code 9 is not 0 to 8"}},
};

void PrintTo(const broken_case& c, std::ostream* os) {
    *os << c.what;
}

// Each broken_case becomes its own test, named through case_name.
class BrokenFile : public ::testing::TestWithParam<broken_case> {};

TEST_P(BrokenFile, IsReportedLineByLineWithItsLevelCellAndReason) {
    const broken_case& c = GetParam();
    auto plain = plain_table();
    c.spoil(plain);
    auto bytes = scrambled(plain);
    // Resizing after scrambling changes the file itself: the length cases see whole scrambled
    // records followed by 0x5A bytes, or a file cut short.
    bytes.resize(c.size, 0x5A);

    scratch_folder dir;
    write_file(dir / "maze.dat", bytes);
    auto r = run_mazetool({"check", (dir / "maze.dat").string()});

    if (c.expected.empty()) {
        EXPECT_EQ(r.status, 0) << r.output;
        // A passing file must also pass the library check on the same bytes, so the tool and the
        // check agree on it.
        EXPECT_TRUE(mazefile::check_file(bytes.data(), bytes.size()).empty());
        return;
    }
    // Status 1 marks a file that was read but has problems.
    EXPECT_EQ(r.status, 1);
    auto got = lines_of(r.output);
    auto want = c.expected;
    // Sorting both sides leaves the order of the lines free, but every expected line must be
    // printed and nothing else.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenFile, ::testing::ValuesIn(broken_cases),
                         case_name<broken_case>);

TEST(Check, CountsALevelFromOneAndLeavesTheCellOutWhereNoneIsConcerned) {
    // The level index is printed counted from 1. A column of -1 drops the cell, and a level of -1
    // leaves only the reason.
    EXPECT_EQ(mazefile::describe({0, 3, 4, "why"}), "level 1, cell (3, 4): why");
    EXPECT_EQ(mazefile::describe({10, -1, -1, "why"}), "level 11: why");
    EXPECT_EQ(mazefile::describe({-1, -1, -1, "why"}), "why");
}

// A file that is no maze at all has a problem in nearly every cell: the first of each
// level are listed, as found, and the rest counted in one last line.
TEST(Check, ListsTheFirstProblemsOfEachLevelAndCountsTheRest) {
    scratch_folder d;
    // Every byte is 0x59, which gives each level far more than 20 problems.
    const std::vector<std::uint8_t> noise(FILE_SIZE, 0x59);
    write_file(d / "noise.dat", noise);
    // The library's own list is the reference for the order and the total count.
    const auto found = mazefile::check_file(noise.data(), noise.size());
    auto r = run_mazetool({"check", (d / "noise.dat").string()});
    EXPECT_EQ(r.status, 1);
    const auto lines = lines_of(r.output);
    ASSERT_GT(lines.size(), 1u) << r.output;
    // All lines but the last, which counts the problems not listed.
    std::vector<std::string> listed(lines.begin(), lines.end() - 1);
    for (int level = 1; level <= mazefile::LEVELS; ++level) {
        const std::string prefix = "level " + std::to_string(level) + ",";
        const std::string alone = "level " + std::to_string(level) + ":";
        // A level's lines start "level N," when a cell is named and "level N:" when none is. The
        // punctuation keeps level 1 from also matching the lines of levels 10 and 11.
        EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                                [&](const std::string& l) {
                                    return l.starts_with(prefix) || l.starts_with(alone);
                                }),
                  20)
            << "level " << level;
    }
    // The listed lines keep check_file's order, so the first problem found is the first printed.
    EXPECT_EQ(listed.front(), mazefile::describe(found.front()));
    // Eleven levels of 20 lines make 220 listed, and the rest of found is counted in this last
    // line.
    EXPECT_EQ(lines.back(), "and " + std::to_string(found.size() - listed.size()) +
                                " more problems; only the first 20 of each level are listed");
}

TEST(RoundTrip, PackingThenUnpackingGivesTheSameText) {
    scratch_folder dir;
    // Packing the shipped text and unpacking it again must give texts equal to the shipped ones in
    // every character, comments and layout included.
    ASSERT_EQ(run_mazetool({"pack", levels_dir().string(), (dir / "maze.dat").string()}).status, 0);
    auto r = run_mazetool({"unpack", (dir / "maze.dat").string(), (dir / "text").string()});
    ASSERT_EQ(r.status, 0) << r.output;
    for (int level = 0; level < mazefile::LEVELS; ++level) {
        auto name = mazetool::level_file_name(level);
        EXPECT_EQ(read_text(dir / "text" / name), read_text(levels_dir() / name)) << name;
    }
}

TEST(RoundTrip, UnpackingThenPackingGivesTheSameBytes) {
    // The built file, and a fixture that uses every cell code and the longest name that
    // fits the status line: 17 of the narrowest letters.
    auto fixture = plain_table();
    const char long_name[] = "Ill.ill.lil!l.i'l";
    std::copy_n(long_name, 17, record(fixture, 4) + mazefile::NAME_OFFSET);
    // Row 18 of level 5 gets codes 0 to 8 at columns 10 to 18. Code 6 (upstairs) goes to (10, 20)
    // instead, and food fills its place in the row. The start direction becomes 3, which is down.
    for (std::uint8_t code = 0; code <= 8; ++code)
        cell(fixture, 4, 10 + code, 18) = code == 6 ? 3 : code;
    cell(fixture, 4, 10, 20) = 6;
    record(fixture, 4)[2] = 3;

    scratch_folder dir;
    write_file(dir / "fixture.dat", scrambled(fixture));
    // Both the built file and the fixture must survive an unpack followed by a pack, byte for
    // byte.
    for (const fs::path& original : {built_maze_file(), dir / "fixture.dat"}) {
        const fs::path text = dir / (original.filename().string() + ".text");
        auto r = run_mazetool({"unpack", original.string(), text.string()});
        ASSERT_EQ(r.status, 0) << r.output;
        r = run_mazetool({"pack", text.string(), (dir / "again.dat").string()});
        ASSERT_EQ(r.status, 0) << r.output;
        // The pack writes to the same again.dat each turn, so only the current original is
        // compared.
        EXPECT_EQ(read_file(dir / "again.dat"), read_file(original)) << original;
    }
}

TEST(RoundTrip, APackedFileHasZeroColumn39AndNamesPaddedWithZeros) {
    scratch_folder dir;
    // Junk after the name's end and in column 39 of the original must not survive a repack.
    auto plain = shipped_plain();
    // Bytes past each name's terminating zero become 'z', and bytes 920 to the end of each record,
    // the area the test name calls column 39, become 0xEE.
    for (int level = 0; level < mazefile::LEVELS; ++level) {
        std::uint8_t* r = record(plain, level);
        std::uint8_t* end = std::find(r + 3, r + 3 + mazefile::NAME_SIZE, 0);
        std::fill(end + 1, r + 3 + mazefile::NAME_SIZE, std::uint8_t('z'));
        std::fill(r + 920, r + mazefile::RECORD_SIZE, std::uint8_t(0xEE));
    }
    auto bytes = scrambled(plain);
    // 7 extra bytes of 1 follow the 10373, which reading leaves out.
    bytes.resize(FILE_SIZE + 7, 1);
    write_file(dir / "junk.dat", bytes);
    ASSERT_EQ(run_mazetool({"unpack", (dir / "junk.dat").string(), (dir / "text").string()}).status,
              0);
    ASSERT_EQ(run_mazetool({"pack", (dir / "text").string(), (dir / "clean.dat").string()}).status,
              0);
    // Packing the unpacked text must drop all the junk and give the built file again.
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

// Copies the eleven shipped text levels into a "levels" folder of the scratch folder, for the
// cases that edit or check them.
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
    // level counts from 0, so level 2 is level03.txt. The function throws when the text to replace
    // is absent, so an edit that no longer applies fails the case.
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
     "mazetool: cannot write {dir}/nowhere/maze.dat: No such file or directory; nothing "
     "written",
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
         // Code 9 has no character in the text format, so unpack refuses the file and writes no
         // out folder.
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

// Puts the scratch folder's path in place of every {dir}, searching again from the start after
// each swap.
std::string with_dir(std::string s, const scratch_folder& d) {
    for (std::size_t at; (at = s.find("{dir}")) != std::string::npos;)
        s.replace(at, 5, d.path().string());
    return s;
}

void PrintTo(const command_case& c, std::ostream* os) {
    *os << c.what;
}

class CommandLine : public ::testing::TestWithParam<command_case> {};

TEST_P(CommandLine, GivesItsStatusAndMessage) {
    const command_case& c = GetParam();
    scratch_folder d;
    // The set-up runs before the arguments are built, so the files they name exist.
    if (c.setup) c.setup(d);
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(with_dir(a, d));
    auto r = run_mazetool(args);
    EXPECT_EQ(r.status, c.status) << r.output;
    std::string want = with_dir(c.expected, d);
    auto lines = lines_of(r.output);
    // The wanted line may sit among other output. An expected ending in "..." matches any line
    // that starts with the rest.
    bool found = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        if (want.ends_with("...")) return line.starts_with(want.substr(0, want.size() - 3));
        return line == want;
    });
    EXPECT_TRUE(found) << "wanted: " << want << "\ngot:\n" << r.output;
    // A failed command must leave the named output absent, not half made.
    if (c.must_not_exist != nullptr) {
        EXPECT_FALSE(fs::exists(d / c.must_not_exist));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, ::testing::ValuesIn(command_cases),
                         case_name<command_case>);

// Text levels with one fault each, and every line `mazetool check` prints for them.
struct text_case {
    const char* what;
    std::function<void(const scratch_folder&)> setup;
    std::vector<std::string> expected;  // {dir} for the folder of levels
};

void PrintTo(const text_case& c, std::ostream* os) {
    *os << c.what;
}

// Puts bytes in front of a copied level's text; level counts from 0.
void prepend_level(const scratch_folder& d, int level, const std::string& bytes) {
    auto path = d / "levels" / mazetool::level_file_name(level);
    write_text(path, bytes + read_text(path));
}

void append_level(const scratch_folder& d, int level, const std::string& bytes) {
    auto path = d / "levels" / mazetool::level_file_name(level);
    write_text(path, read_text(path) + bytes);
}

const text_case text_cases[] = {
    {"a byte-order mark, named once",
     [](const scratch_folder& d) { prepend_level(d, 1, "\xEF\xBB\xBF"); },
     {"{dir}/level02.txt, line 1: the file starts with a byte-order mark (EF BB BF); save it as "
      "plain text without one"}},
    {"a trailing NUL",
     [](const scratch_folder& d) { append_level(d, 2, std::string(1, '\0')); },
     {"{dir}/level03.txt, line 32: a NUL byte: a level is plain text"}},
    {"a NUL in a grid row",
     [](const scratch_folder& d) { edit_level(d, 3, "\n#.", std::string("\n#\0", 3)); },
     {"{dir}/level04.txt, line 10: a NUL byte: a level is plain text",
      "{dir}/level04.txt: the grid has 22 rows; it needs 23"}},
    {"a twelfth level",
     [](const scratch_folder& d) {
         fs::copy_file(d / "levels" / "level11.txt", d / "levels" / "level12.txt");
     },
     {"{dir}/level12.txt: not one of the levels; a maze holds exactly 11, level01.txt to "
      "level11.txt"}},
    {"a level named without its leading zero, and one in capitals",
     [](const scratch_folder& d) {
         fs::copy_file(d / "levels" / "level01.txt", d / "levels" / "level1.txt");
         fs::copy_file(d / "levels" / "level01.txt", d / "levels" / "LEVEL00.TXT");
     },
     {"{dir}/LEVEL00.TXT: not one of the levels; a maze holds exactly 11, level01.txt to "
      "level11.txt",
      "{dir}/level1.txt: not one of the levels; a maze holds exactly 11, level01.txt to "
      "level11.txt"}},
    {"other files beside the levels are nobody's business",
     [](const scratch_folder& d) {
         write_text(d / "levels" / "level01.txt.orig", "x");
         write_text(d / "levels" / "levels.txt", "x");
         write_text(d / "levels" / "level5a.txt", "x");
     },
     {}},
    {"an escape in a field name, escaped",
     [](const scratch_folder& d) { edit_level(d, 4, "name:", "\x1b[2Jname:"); },
     {"{dir}/level05.txt, line 6: unknown field '\\x1B[2Jname'; the fields are name: and start:",
      "{dir}/level05.txt: the level has no name: line"}},
    {"a level that is endless zeros",
     [](const scratch_folder& d) {
         fs::remove(d / "levels" / "level06.txt");
         fs::create_symlink("/dev/zero", d / "levels" / "level06.txt");
     },
     {"{dir}/level06.txt: longer than 65536 bytes; no level is that long"}},
    {"a name of nineteen wide letters",
     [](const scratch_folder& d) {
         edit_level(d, 6, "name: Mineshaft", "name: WWWWWWWWWWWWWWWWWWW");
     },
     {"level 7: the level name is 152 pixels wide in the status line; it must end 8 pixels "
      "before the lives symbols, so at most 52 fit"}},
};

class TextLevels : public ::testing::TestWithParam<text_case> {};

// Every case starts from the shipped levels and changes one thing.
TEST_P(TextLevels, AreReportedWithEveryLineAndNoMore) {
    const text_case& c = GetParam();
    scratch_folder d;
    copy_levels(d);
    c.setup(d);
    auto r = run_mazetool({"check", (d / "levels").string()});
    std::vector<std::string> want = c.expected;
    for (auto& line : want)
        for (std::size_t at; (at = line.find("{dir}")) != std::string::npos;)
            line.replace(at, 5, (d / "levels").string());
    if (want.empty()) {
        EXPECT_EQ(r.status, 0) << r.output;
        return;
    }
    EXPECT_EQ(r.status, 1);
    auto got = lines_of(r.output);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    // Escape bytes in the input may reach the output only in escaped form.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\x1b'), 0) << "no raw escape";
}

INSTANTIATE_TEST_SUITE_P(Cases, TextLevels, ::testing::ValuesIn(text_cases), case_name<text_case>);

TEST(TextLevels, NamesAreMeasuredAsTheStatusLineDrawsThem) {
    // The shipped names fit; so does a row of wide letters up to the last that fits.
    for (int level = 0; level < mazefile::LEVELS; ++level) {
        const auto plain = shipped_plain();
        const char* name = reinterpret_cast<const char*>(
            plain.data() + mazefile::record_offset(level) + mazefile::NAME_OFFSET);
        EXPECT_TRUE(mazetool::name_fits_status_line(name)) << name;
    }
    // 17 of the narrowest letters (3 pixels) end at x 271; 18 at 274, past x 272.
    EXPECT_TRUE(mazetool::name_fits_status_line(std::string(17, 'i')));
    EXPECT_FALSE(mazetool::name_fits_status_line(std::string(18, 'i')));
    // An empty name measures 0 pixels.
    EXPECT_EQ(mazetool::name_width(""), 0);
    std::string name;
    while (mazetool::name_fits_status_line(name + 'W')) name += 'W';
    EXPECT_GT(name.size(), 0u);
    EXPECT_LT(name.size(), 19u);
    EXPECT_LE(220 + mazetool::name_width(name), 280 - 8);
    EXPECT_GT(220 + mazetool::name_width(name + 'W'), 280 - 8);
}

TEST(MazeFiles, AreReadOnlyAsFarAsTheGameReadsThem) {
    scratch_folder d;
    // The built file plus 100 extra bytes still passes, with a note that only the first 10373
    // bytes are read.
    auto longer = read_file(built_maze_file());
    longer.resize(longer.size() + 100, 0x77);
    write_file(d / "long.dat", longer);
    auto r = run_mazetool({"check", (d / "long.dat").string()});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(lines_of(r.output),
              (std::vector<std::string>{
                  (d / "long.dat").string() +
                      ": longer than 10373 bytes; only those are read, as the game does",
                  (d / "long.dat").string() + ": all 11 levels pass"}));

    // Endless zeros: the first 10373 bytes are checked, and refused, without running out of
    // memory.
    for (const char* command : {"check", "unpack"}) {
        // /dev/zero never ends. Both commands must refuse it with status 1, without an allocation
        // failure, and unpack must leave no out folder.
        std::vector<std::string> args{command, "/dev/zero"};
        if (std::string(command) == "unpack") args.push_back((d / "out").string());
        r = run_mazetool(args);
        EXPECT_EQ(r.status, 1) << r.output;
        auto lines = lines_of(r.output);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(),
                  "/dev/zero: longer than 10373 bytes; only those are read, as the game does");
        EXPECT_EQ(r.output.find("bad_alloc"), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(d / "out"));
    }
}

TEST(NamesAndMessages, ShowControlCharactersEscaped) {
    scratch_folder d;
    // A file name holding an escape, a bell and other non-printing bytes. In the error each comes
    // out as \x and two upper-case hex digits, while the printable characters stay as they are.
    const std::string odd =
        "\x1b]0;title\x07\x9b"
        "2J\xc2\x85.dat";
    auto r = run_mazetool({"check", (d / odd).string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_of(r.output),
              (std::vector<std::string>{"mazetool: cannot read " + d.path().string() +
                                        "/\\x1B]0;title\\x07\\x9B2J\\xC2\\x85.dat: No such file "
                                        "or directory"}));
    // Plain UTF-8 passes as it is.
    r = run_mazetool({"check", (d / "caf\xc3\xa9.dat").string()});
    EXPECT_EQ(lines_of(r.output),
              (std::vector<std::string>{"mazetool: cannot read " + d.path().string() +
                                        "/caf\xc3\xa9.dat: No such file or "
                                        "directory"}));
}

TEST(Pack, RefusesATargetThatIsOneOfItsLevels) {
    // Three ways to name a level file: directly, through a "./" step, and through a symlink to
    // level03.txt. Each must be refused with the level path it resolves to, and every level text
    // must stay as shipped.
    for (const char* target : {"levels/level01.txt", "levels/./level05.txt", "link.txt"}) {
        SCOPED_TRACE(target);
        scratch_folder d;
        copy_levels(d);
        fs::create_symlink(d / "levels" / "level03.txt", d / "link.txt");
        const auto before = read_file(d / "levels" / "level01.txt");
        auto r = run_mazetool({"pack", (d / "levels").string(), (d / target).string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.output.starts_with("mazetool: will not write " + (d / target).string() +
                                         ": it is " + (d / "levels").string() + "/level0"))
            << r.output;
        EXPECT_TRUE(r.output.find(", one of the levels being packed") != std::string::npos);
        for (int level = 0; level < mazefile::LEVELS; ++level) {
            auto name = mazetool::level_file_name(level);
            EXPECT_EQ(read_text(d / "levels" / name), read_text(levels_dir() / name)) << name;
        }
    }
}

// Everything in a folder, by name.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Pack, NeverLeavesAFileCutShort) {
    // A maze file the pack would change: one level renamed.
    scratch_folder d;
    copy_levels(d);
    // Renaming level 1 makes the packed bytes differ from the built file, so a successful pack
    // shows as a change.
    edit_level(d, 0, "name: Meadow", "name: Field");
    fs::copy_file(built_maze_file(), d / "maze.dat");
    // Permissions other than the default, so that the replacement can be checked for keeping them.
    fs::permissions(d / "maze.dat", fs::perms(0640));
    const auto old = read_file(d / "maze.dat");

    // 4 blocks of 512 bytes: the file-size limit stops the write part way.
    auto r =
        run_mazetool({"pack", (d / "levels").string(), (d / "maze.dat").string()}, "ulimit -f 4; ");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_of(r.output),
              (std::vector<std::string>{"mazetool: cannot write " + (d / "maze.dat").string() +
                                        ": File too large; the file there is as it was"}));
    EXPECT_EQ(read_file(d / "maze.dat"), old);
    // Nothing part-written remains beside maze.dat after the failure.
    EXPECT_EQ(names_in(d.path()), (std::vector<std::string>{"levels", "maze.dat"}))
        << "no part-written file left";

    // The same with room: the new file, with the old one's permissions.
    r = run_mazetool({"pack", (d / "levels").string(), (d / "maze.dat").string()});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(read_file(d / "maze.dat"), old);
    // The new file takes the old file's permissions, 0640.
    EXPECT_EQ(fs::status(d / "maze.dat").permissions(), fs::perms(0640));
    EXPECT_EQ(names_in(d.path()), (std::vector<std::string>{"levels", "maze.dat"}));

    // A folder where the file should go stays a folder.
    fs::create_directory(d / "folder.dat");
    r = run_mazetool({"pack", (d / "levels").string(), (d / "folder.dat").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_of(r.output),
              (std::vector<std::string>{"mazetool: cannot write " + (d / "folder.dat").string() +
                                        ": Is a directory; the file there is as it was"}));
    EXPECT_TRUE(fs::is_directory(d / "folder.dat"));
    // The failed write to the folder adds nothing beside it.
    EXPECT_EQ(names_in(d.path()), (std::vector<std::string>{"folder.dat", "levels", "maze.dat"}));
}

TEST(Unpack, OverwritesLevelFilesThatDifferOnlyWhenForced) {
    scratch_folder d;
    const std::string out = (d / "text").string();
    ASSERT_EQ(run_mazetool({"unpack", built_maze_file().string(), out}).status, 0);
    // The same text again: nothing to refuse.
    auto r = run_mazetool({"unpack", built_maze_file().string(), out});
    EXPECT_EQ(r.status, 0) << r.output;

    // A person's edits to two levels.
    write_text(d / "text" / "level03.txt", "my own level\n");
    write_text(d / "text" / "level10.txt", read_text(d / "text" / "level10.txt") + "; a note\n");
    // With two files edited, unpack refuses as a whole: both are named, nothing is written, and
    // level03.txt keeps its edit.
    r = run_mazetool({"unpack", built_maze_file().string(), out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_of(r.output), (std::vector<std::string>{
                                      out + "/level03.txt: differs from what unpacking writes",
                                      out + "/level10.txt: differs from what unpacking writes",
                                      "nothing written to " + out + "; --force overwrites them"}));
    EXPECT_EQ(read_text(d / "text" / "level03.txt"), "my own level\n");

    // --force works before or after the paths. Each run first restores the edit to level03.txt, so
    // the overwrite shows in the comparison.
    for (const auto& args :
         {std::vector<std::string>{"unpack", "--force", built_maze_file().string(), out},
          std::vector<std::string>{"unpack", built_maze_file().string(), out, "--force"}}) {
        write_text(d / "text" / "level03.txt", "my own level\n");
        r = run_mazetool(args);
        EXPECT_EQ(r.status, 0) << r.output;
        for (int level = 0; level < mazefile::LEVELS; ++level) {
            auto name = mazetool::level_file_name(level);
            EXPECT_EQ(read_text(d / "text" / name), read_text(levels_dir() / name)) << name;
        }
    }
}

}  // namespace
}  // namespace zarpel::testing
