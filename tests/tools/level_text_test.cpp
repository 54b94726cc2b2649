// Levels as text: what the parser accepts, what it refuses and where it says so.
#include "level_text.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tool_support.h"

namespace zarpel::testing {
namespace {

using mazetool::format_level;
using mazetool::parse_level;
using mazetool::record;

// The first level of the fixture table as one record, with one cell changed so that grid row 2
// starts "#......o": the border wall at column 0, empty cells at columns 1 to 6 and the 'o' at
// column 7. The bad-text cases find that prefix to make their edits, so the cell must stay where
// it is.
record fixture_level() {
    auto t = plain_table();
    record r;
    std::copy_n(t.begin(), r.size(), r.begin());
    r[mazefile::cell_offset(0, 7, 2)] = 3;  // an 'o' at column 7 of grid row 2
    return r;
}

// The text of the fixture level: a comment header, name on line 6, start on line 7, a
// blank line, then grid rows 0 to 22 on lines 9 to 31.
std::string fixture_text() {
    return format_level(fixture_level(), 0);
}

// Replaces only the first occurrence and throws when from is absent, so a case whose target no
// longer appears fails loudly instead of parsing the fixture unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("no '" + from + "' in the fixture");
    return text.replace(at, from.size(), to);
}

TEST(LevelText, ReadsBackWhatItWritesAndTakesDosLineEndsAndComments) {
    auto text = fixture_text();
    auto plain = parse_level(text);
    EXPECT_TRUE(plain.errors.empty());
    EXPECT_EQ(plain.plain, fixture_level());
    // Everything from the name: line on must be exactly the two fields, one blank line and the
    // grid; the writer puts no other text after its header.
    EXPECT_EQ(text.substr(text.find("name:")),
              "name: L1\nstart: 5 5 right\n\n" + text.substr(text.find("#####")));

    std::string dos;
    for (char c : text) dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // A ';' comment line and a blank line, both ending in CR LF, go before the name; the parse
    // must skip them and still give the same record.
    dos = replaced(dos, "name:", "; a note of the modder's\r\n\r\nname:");
    auto from_dos = parse_level(dos);
    EXPECT_TRUE(from_dos.errors.empty());
    EXPECT_EQ(from_dos.plain, fixture_level());
}

// One edit of the fixture text and the single error it must cause. line is where the parser
// reports the error, 0 when the fault belongs to the level as a whole, such as a missing field or
// a wrong row count. reason is compared as exact text.
struct text_case {
    const char* what;
    std::function<std::string(std::string)> edit;
    int line;
    std::string reason;
};

const text_case text_cases[] = {
    {"a short grid row", [](std::string t) { return replaced(t, "#......o", "#.....o"); }, 11,
     "grid row 2 has 38 characters; it needs 39"},
    {"a long grid row", [](std::string t) { return replaced(t, "#......o", "#.......o"); }, 11,
     "grid row 2 has 40 characters; it needs 39"},
    {"an unknown cell character", [](std::string t) { return replaced(t, "......o", "......q"); },
     11, "cell (7, 2): 'q' is not one of .#ToO><x+"},
    {"a tab in the grid", [](std::string t) { return replaced(t, "......o", "......\t"); }, 11,
     "cell (7, 2): 'a control character' is not one of .#ToO><x+"},
    {"no name", [](std::string t) { return replaced(t, "name: L1\n", ""); }, 0,
     "the level has no name: line"},
    {"an empty name", [](std::string t) { return replaced(t, "name: L1", "name:   "); }, 6,
     "the name is empty"},
    {"a name too long", [](std::string t) { return replaced(t, "L1", "Twenty characters!!!"); }, 6,
     "the name has 20 characters; at most 19 fit"},
    {"a name that is not plain ASCII", [](std::string t) { return replaced(t, "L1", "L\xc3\xa9"); },
     6, "the name holds a character other than plain ASCII"},
    {"two names", [](std::string t) { return replaced(t, "\nstart:", "\nname: again\nstart:"); }, 7,
     "a second name: line"},
    {"no start", [](std::string t) { return replaced(t, "start: 5 5 right\n", ""); }, 0,
     "the level has no start: line"},
    {"a start without its row", [](std::string t) { return replaced(t, "5 5 right", "5 right"); },
     7, "start: takes a column, a row and a direction, as in 'start: 19 11 right'"},
    {"a start off the playfield",
     [](std::string t) { return replaced(t, "5 5 right", "39 5 right"); }, 7,
     "the start cell (39, 5) is off the playfield"},
    {"an unknown direction", [](std::string t) { return replaced(t, "5 5 right", "5 5 east"); }, 7,
     "unknown direction 'east'; use up, right, down or left"},
    {"an unknown field",
     [](std::string t) { return replaced(t, "\nstart:", "\ncolour: red\nstart:"); }, 7,
     "unknown field 'colour'; the fields are name: and start:"},
    {"a missing grid row",
     [](std::string t) { return t.erase(t.find("#......o"), mazefile::PLAY_COLS + 1); }, 0,
     "the grid has 22 rows; it needs 23"},
    {"an extra grid row",
     [](std::string t) { return t + "#####################################\n"; }, 32,
     "the grid has more than 23 rows"},
};

// Lets GoogleTest name a failing case by its label rather than by the struct's bytes.
void PrintTo(const text_case& c, std::ostream* os) {
    *os << c.what;
}

class BadText : public ::testing::TestWithParam<text_case> {};

TEST_P(BadText, IsRefusedWithItsLineAndReason) {
    const text_case& c = GetParam();
    auto parsed = parse_level(c.edit(fixture_text()));
    // When there is more than one error, the first reason is printed to show what came back. The
    // assertion also stops the test before errors[0] is read on an empty list.
    ASSERT_EQ(parsed.errors.size(), 1u) << (parsed.errors.empty() ? "" : parsed.errors[0].reason);
    EXPECT_EQ(parsed.errors[0].line, c.line);
    EXPECT_EQ(parsed.errors[0].reason, c.reason);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadText, ::testing::ValuesIn(text_cases), case_name<text_case>);

TEST(LevelText, RefusesToWriteWhatItCouldNotReadBack) {
    struct refusal {
        std::function<void(record&)> spoil;
        std::string why;
    };
    // Byte 0 is the start column, byte 1 the start row and byte 2 the start direction; the name
    // fills a 20-byte field from offset 3. Filling all 20 bytes with 'A' leaves no terminating
    // zero.
    const refusal refusals[] = {
        {[](record& r) { r[mazefile::cell_offset(0, 3, 4)] = 9; },
         "cell (3, 4) holds code 9, which has no character"},
        {[](record& r) { std::fill_n(r.begin() + 3, 20, 'A'); },
         "the level name does not end within its 20 bytes"},
        {[](record& r) { r[3] = ' '; }, "the level name holds characters that cannot be typed"},
        {[](record& r) { r[4] = '\n'; }, "the level name holds characters that cannot be typed"},
        {[](record& r) { r[2] = 0; }, "start direction 0 is not 1 to 4"},
        {[](record& r) { r[0] = 39; }, "the start cell (39, 5) is off the playfield"},
    };
    for (const auto& f : refusals) {
        record r = fixture_level();
        f.spoil(r);
        std::string why;
        // A refusal gives an empty text and puts its reason in why; each spoil works on a fresh
        // copy of the fixture.
        EXPECT_EQ(format_level(r, 0, &why), "");
        EXPECT_EQ(why, f.why);
    }
}

}  // namespace
}  // namespace zarpel::testing
