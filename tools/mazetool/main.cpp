// mazetool: the eleven levels as text <-> the maze file, and the checks the game's loader makes.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "game/maze_check.h"
#include "game/maze_format.h"
#include "level_text.h"

namespace fs = std::filesystem;
using namespace zarpel;

namespace {

constexpr const char* usage_text =
    "usage: mazetool pack DIR FILE     pack the text levels DIR/level01.txt to level11.txt\n"
    "                                  into the maze file FILE\n"
    "       mazetool unpack FILE DIR   write the levels of the maze file FILE as text into DIR\n"
    "       mazetool check FILE|DIR    check a maze file, or a folder of text levels\n"
    "Exit status: 0 done, 1 a problem was found or a file could not be read or written,\n"
    "2 a bad command line.\n";

constexpr int EXIT_PROBLEM = 1;
constexpr int EXIT_USAGE = 2;

struct failure {
    std::string message;
};

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec))
        throw failure{"cannot read " + path.string() + ": it is a folder"};
    std::ifstream in(path, std::ios::binary);
    if (!in) throw failure{"cannot read " + path.string() + ": " + std::strerror(errno)};
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad()) throw failure{"cannot read " + path.string() + ": " + std::strerror(errno)};
    return bytes;
}

void write_bytes(const fs::path& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(static_cast<const char*>(data), std::streamsize(size));
    if (out) out.close();
    if (!out) throw failure{"cannot write " + path.string() + ": " + std::strerror(errno)};
}

// The plain table from the eleven text levels of dir, or nothing after reporting every
// reason why not.
std::optional<std::vector<std::uint8_t>> read_text_levels(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) throw failure{"cannot read " + dir.string() + ": not a folder"};
    std::vector<std::uint8_t> plain(mazefile::FILE_SIZE, 0);
    bool ok = true;
    for (int level = 0; level < mazefile::LEVELS; ++level) {
        fs::path file = dir / mazetool::level_file_name(level);
        std::vector<std::uint8_t> bytes;
        try {
            bytes = read_bytes(file);
        } catch (const failure& f) {
            std::cout << f.message << "\n";
            ok = false;
            continue;
        }
        auto parsed = mazetool::parse_level(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        for (const auto& e : parsed.errors) {
            std::cout << file.string();
            if (e.line > 0) std::cout << ", line " << e.line;
            std::cout << ": " << e.reason << "\n";
        }
        if (!parsed.errors.empty()) ok = false;
        std::copy(parsed.plain.begin(), parsed.plain.end(),
                  plain.begin() + level * mazefile::RECORD_SIZE);
    }
    if (!ok) return std::nullopt;
    return plain;
}

bool report(const std::vector<mazefile::problem>& problems) {
    for (const auto& p : problems) std::cout << mazefile::describe(p) << "\n";
    return problems.empty();
}

int pack(const fs::path& dir, const fs::path& file) {
    auto plain = read_text_levels(dir);
    if (!plain || !report(mazefile::check_plain(plain->data()))) {
        std::cout << "nothing written to " << file.string() << "\n";
        return EXIT_PROBLEM;
    }
    mazefile::scramble_grids(plain->data());
    write_bytes(file, plain->data(), plain->size());
    return 0;
}

int unpack(const fs::path& file, const fs::path& dir) {
    auto bytes = read_bytes(file);
    if (bytes.size() < std::size_t(mazefile::FILE_SIZE)) {
        std::cout << file.string() << ": "
                  << mazefile::describe(mazefile::check_file(bytes.data(), bytes.size()).front())
                  << "\n";
        return EXIT_PROBLEM;
    }
    bytes.resize(mazefile::FILE_SIZE);  // the game reads no further
    mazefile::scramble_grids(bytes.data());
    std::vector<std::string> texts;
    bool ok = true;
    for (int level = 0; level < mazefile::LEVELS; ++level) {
        mazetool::record r;
        std::copy_n(bytes.begin() + level * mazefile::RECORD_SIZE, r.size(), r.begin());
        std::string why;
        texts.push_back(mazetool::format_level(r, level, &why));
        if (texts.back().empty()) {
            std::cout << "level " << level + 1 << ": " << why << "\n";
            ok = false;
        }
    }
    if (!ok) {
        std::cout << "nothing written to " << dir.string() << "\n";
        return EXIT_PROBLEM;
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw failure{"cannot make the folder " + dir.string() + ": " + ec.message()};
    for (int level = 0; level < mazefile::LEVELS; ++level)
        write_bytes(dir / mazetool::level_file_name(level), texts[std::size_t(level)].data(),
                    texts[std::size_t(level)].size());
    return 0;
}

int check(const fs::path& path) {
    std::error_code ec;
    bool ok;
    if (fs::is_directory(path, ec)) {
        auto plain = read_text_levels(path);
        ok = plain && report(mazefile::check_plain(plain->data()));
    } else {
        auto bytes = read_bytes(path);
        ok = report(mazefile::check_file(bytes.data(), bytes.size()));
    }
    if (!ok) return EXIT_PROBLEM;
    std::cout << path.string() << ": all " << mazefile::LEVELS << " levels pass\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help" || args[0] == "help")) {
        std::cout << usage_text;
        return 0;
    }
    try {
        if (args.size() == 3 && args[0] == "pack") return pack(args[1], args[2]);
        if (args.size() == 3 && args[0] == "unpack") return unpack(args[1], args[2]);
        if (args.size() == 2 && args[0] == "check") return check(args[1]);
    } catch (const failure& f) {
        std::cerr << "mazetool: " << f.message << "\n";
        return EXIT_PROBLEM;
    }
    std::cerr << usage_text;
    return EXIT_USAGE;
}
