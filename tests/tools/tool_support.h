// What the maze tool's tests share: running the real mazetool, a scratch folder, and maze
// tables built in memory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zarpel::testing {

struct run_result {
    int status;
    std::string output;  // standard output and standard error together
};

// Runs build/mazetool with the arguments (each quoted for the shell), after the shell
// commands in before (a ulimit, say).
run_result run_mazetool(const std::vector<std::string>& args, const std::string& before = "");

// A fresh folder under the system's temporary folder, removed with everything in it.
class scratch_folder {
  public:
    scratch_folder();
    ~scratch_folder();
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes);
std::string read_text(const std::filesystem::path& p);
void write_text(const std::filesystem::path& p, const std::string& text);

// A plain (descrambled) maze table of eleven plain levels: walls round the border, the
// inside empty, the start at (5, 5) facing right, names "L1" to "L11".
std::vector<std::uint8_t> plain_table();
std::uint8_t& cell(std::vector<std::uint8_t>& table, int level, int col, int row);
std::uint8_t* record(std::vector<std::uint8_t>& table, int level);

// The shipped levels from data/levels, descrambled, and the maze file the build packed.
std::vector<std::uint8_t> shipped_plain();

// A test's name from the `what` of its case.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& p) {
    std::string n = p.param.what;
    std::replace_if(
        n.begin(), n.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); },
        '_');
    return n;
}
std::filesystem::path levels_dir();
std::filesystem::path built_maze_file();

}  // namespace zarpel::testing
