/*
 * Runs the built mazetool through the shell and captures its exit code with standard output and
 * standard error merged. Also makes a private temporary folder that is deleted with everything in
 * it, moves whole files in and out as bytes or text, and builds maze tables in memory. plain_table
 * and shipped_plain both start from a zeroed FILE_SIZE buffer and fill one record per level
 * through record, so level n begins at n * RECORD_SIZE.
 */
#include "tool_support.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "game/maze_format.h"
#include "level_text.h"
#include "tree.h"

namespace zarpel::testing {

namespace fs = std::filesystem;

namespace {

// Wraps s in single quotes so the shell sees one word; each embedded quote becomes '\'' (close,
// escaped quote, reopen), so it's turns into 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

run_result run_mazetool(const std::vector<std::string>& args, const std::string& before) {
    // before is prepended unquoted, so when it is not empty it must be complete shell text that
    // ends in a separator.
    std::string cmd = before + quoted((fs::path(tree_build_dir()) / "mazetool").string());
    for (const auto& a : args) {
        cmd += ' ';
        cmd += quoted(a);
    }
    // Sends standard error into the same pipe, so output holds both streams.
    cmd += " 2>&1";
    std::FILE* pipe = ::popen(cmd.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + cmd);
    run_result r{-1, {}};
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) r.output.append(buf.data(), n);
    int raw = ::pclose(pipe);
    // pclose returns a wait status; a tool that did not exit normally, such as one killed by a
    // signal, reports -1 instead of an exit code.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

scratch_folder::scratch_folder() {
    // mkdtemp replaces the trailing XXXXXX in place, so afterwards pattern names the folder it
    // created.
    std::string pattern = (fs::temp_directory_path() / "zarpel-mazes-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch folder");
    path_ = pattern;
}

scratch_folder::~scratch_folder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::vector<std::uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Checked after the write, so a failed open and a failed write both throw.
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string read_text(const fs::path& p) {
    auto bytes = read_file(p);
    return {bytes.begin(), bytes.end()};
}

void write_text(const fs::path& p, const std::string& text) {
    write_file(p, {text.begin(), text.end()});
}

std::uint8_t* record(std::vector<std::uint8_t>& table, int level) {
    // No bounds check: level must lie in [0, LEVELS) for the pointer to stay inside a FILE_SIZE
    // table.
    return table.data() + std::size_t(level) * mazefile::RECORD_SIZE;
}

std::uint8_t& cell(std::vector<std::uint8_t>& table, int level, int col, int row) {
    // at() throws std::out_of_range when the offset falls outside the table.
    return table.at(mazefile::cell_offset(level, col, row));
}

std::vector<std::uint8_t> plain_table() {
    std::vector<std::uint8_t> t(mazefile::FILE_SIZE, 0);
    for (int level = 0; level < mazefile::LEVELS; ++level) {
        std::uint8_t* r = record(t, level);
        r[0] = 5;
        r[1] = 5;
        r[2] = 2;
        // Level 0 gets L1 and level 10 gets L11; the name is copied from byte 3 without a
        // terminator.
        std::string name = std::to_string(level + 1).insert(0, 1, 'L');
        std::copy(name.begin(), name.end(), r + 3);
        for (int col = 0; col < mazefile::PLAY_COLS; ++col)
            for (int row = 0; row < mazefile::ROWS; ++row)
                if (col == 0 || col == mazefile::PLAY_COLS - 1 || row == 0 ||
                    row == mazefile::ROWS - 1)
                    cell(t, level, col, row) = 1;
    }
    return t;
}

fs::path levels_dir() {
    return fs::path(tree_source_dir()) / "data" / "levels";
}
fs::path built_maze_file() {
    return fs::path(tree_build_dir()) / "WORMSCRN.DAT";
}

std::vector<std::uint8_t> shipped_plain() {
    std::vector<std::uint8_t> t(mazefile::FILE_SIZE, 0);
    for (int level = 0; level < mazefile::LEVELS; ++level) {
        auto parsed =
            mazetool::parse_level(read_text(levels_dir() / mazetool::level_file_name(level)));
        // A parse error in any shipped level aborts the whole table.
        if (!parsed.errors.empty()) throw std::runtime_error("a shipped level does not parse");
        std::copy(parsed.plain.begin(), parsed.plain.end(), record(t, level));
    }
    return t;
}

}  // namespace zarpel::testing
