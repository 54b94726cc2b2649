// mazetool: the eleven levels as text <-> the maze file, and the checks the game's loader makes.
#if defined(_WIN32)
// windows.h first: the others need its types.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "game/maze_check.h"
#include "game/maze_format.h"
#include "level_text.h"
#include "screens/screens.h"

namespace fs = std::filesystem;
using namespace zarpel;

namespace {

constexpr const char* usage_text =
    "usage: mazetool pack DIR FILE     pack the text levels DIR/level01.txt to level11.txt\n"
    "                                  into the maze file FILE\n"
    "       mazetool unpack [--force] FILE DIR\n"
    "                                  write the levels of the maze file FILE as text into\n"
    "                                  DIR; level files there that differ are overwritten\n"
    "                                  only with --force\n"
    "       mazetool check FILE|DIR    check a maze file, or a folder of text levels\n"
    "A maze holds exactly 11 levels. Exit status: 0 done, 1 a problem was found or a file\n"
    "could not be read or written, 2 a bad command line.\n";

constexpr int EXIT_PROBLEM = 1;
constexpr int EXIT_USAGE = 2;

// Far more than any level's text (about 1.2 KB), far less than memory.
constexpr std::size_t MAX_LEVEL_TEXT = 64 * 1024;

struct failure {
    std::string message;
};

// Every line for the terminal goes through here: file names and file contents may hold
// control characters.
void say(const std::string& line) {
    std::cout << mazetool::shown(line) << "\n";
}

std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Paths are UTF-8 on the command line and in messages; on Windows a narrow path would be
// read in the C library's code page instead.
fs::path path_of(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_name(const fs::path& path) {
    const std::u8string u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

struct read_result {
    std::vector<std::uint8_t> bytes;
    bool longer = false;  // the file went on past the limit
};

// At most limit bytes of a file, and whether there were more.
read_result read_at_most(const fs::path& path, std::size_t limit) {
    std::error_code ec;
    if (fs::is_directory(path, ec))
        throw failure{"cannot read " + utf8_name(path) + ": it is a folder"};
#if defined(_WIN32)
    std::FILE* f = ::_wfopen(path.c_str(), L"rb");
#else
    std::FILE* f = std::fopen(path.c_str(), "rb");
#endif
    if (f == nullptr) throw failure{"cannot read " + utf8_name(path) + ": " + std::strerror(errno)};
    read_result r;
    r.bytes.resize(limit + 1);
    const std::size_t got = std::fread(r.bytes.data(), 1, r.bytes.size(), f);
    const bool bad = std::ferror(f) != 0;
    const int err = errno;
    std::fclose(f);
    if (bad) throw failure{"cannot read " + utf8_name(path) + ": " + std::strerror(err)};
    r.longer = got > limit;
    r.bytes.resize(std::min(got, limit));
    return r;
}

// Writes a whole file or leaves what was there: into a new file beside it, flushed to the
// disk, then renamed over it. A full disk or the file-size limit (SIGXFSZ is ignored, so
// the write fails with EFBIG) cannot leave half a file behind.
#if defined(_WIN32)
void write_whole(const fs::path& path, const void* data, std::size_t size) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::error_code ec;
    const bool existed = fs::exists(path, ec);
    auto fail = [&](const std::string& why) {
        throw failure{"cannot write " + utf8_name(path) + ": " + why +
                      (existed ? "; the file there is as it was" : "; nothing written")};
    };
    auto windows_error = [] {
        char message[256] = "";
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       GetLastError(), 0, message, sizeof message, nullptr);
        std::string why = message;
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == '.'))
            why.pop_back();
        return why;
    };
    fs::path temp = folder / path.filename();
    temp += L".new";
    const HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail(windows_error());
    const auto* p = static_cast<const char*>(data);
    bool written = true;
    for (std::size_t left = size; left > 0 && written;) {
        DWORD n = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 20));
        written = WriteFile(h, p, chunk, &n, nullptr) != 0 && n > 0;
        p += n;
        left -= n;
    }
    written = written && FlushFileBuffers(h) != 0;
    const std::string why = written ? std::string() : windows_error();
    CloseHandle(h);
    // Replacing in one step, once the new file is on the disk.
    if (written && MoveFileExW(temp.c_str(), path.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
        return;
    const std::string move_why = written ? windows_error() : why;
    DeleteFileW(temp.c_str());
    fail(move_why);
}
#else
void write_whole(const fs::path& path, const void* data, std::size_t size) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::error_code ec;
    const bool existed = fs::exists(path, ec);
    auto fail = [&](int err) {
        throw failure{"cannot write " + utf8_name(path) + ": " + std::strerror(err) +
                      (existed ? "; the file there is as it was" : "; nothing written")};
    };
    std::string temp = (folder / ("." + utf8_name(path.filename()) + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) fail(errno);
    auto give_up = [&](int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        fail(err);
    };
    // The permissions of the file replaced, or those a new file would get.
    struct stat st {};
    mode_t mode;
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0) give_up(errno);
    const auto* p = static_cast<const char*>(data);
    for (std::size_t left = size; left > 0;) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) give_up(n < 0 ? errno : ENOSPC);
        p += n;
        left -= std::size_t(n);
    }
    if (::fsync(fd) != 0) give_up(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        fail(err);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        fail(err);
    }
    // The rename itself on the disk.
    const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
}
#endif

// Problems the tool finds beyond the game's checks: names that run under the lives symbols.
std::vector<mazefile::problem> name_problems(const std::uint8_t* plain) {
    std::vector<mazefile::problem> found;
    for (int level = 0; level < mazefile::LEVELS; ++level) {
        const char* name = reinterpret_cast<const char*>(plain + mazefile::record_offset(level) +
                                                         mazefile::NAME_OFFSET);
        const char* end = std::find(name, name + mazefile::NAME_SIZE, '\0');
        if (end == name + mazefile::NAME_SIZE) continue;  // the checks report it
        const std::string_view n(name, std::size_t(end - name));
        if (!mazetool::name_fits_status_line(n))
            found.push_back({level, -1, -1,
                             "the level name is " + std::to_string(mazetool::name_width(n)) +
                                 " pixels wide in the status line; it must end 8 pixels before "
                                 "the lives symbols, so at most " +
                                 std::to_string(STATUS_NAME_END_X - STATUS_NAME_X) + " fit"});
    }
    return found;
}

std::vector<mazefile::problem> all_problems_plain(const std::uint8_t* plain) {
    auto found = mazefile::check_plain(plain);
    auto names = name_problems(plain);
    found.insert(found.end(), names.begin(), names.end());
    return found;
}

std::vector<mazefile::problem> all_problems_file(const std::vector<std::uint8_t>& bytes) {
    auto found = mazefile::check_file(bytes.data(), bytes.size());
    if (bytes.size() >= std::size_t(mazefile::FILE_SIZE)) {
        auto names = name_problems(bytes.data());  // the names are not scrambled
        found.insert(found.end(), names.begin(), names.end());
    }
    return found;
}

// The eleven level files of dir.
std::vector<fs::path> level_files(const fs::path& dir) {
    std::vector<fs::path> files;
    for (int level = 0; level < mazefile::LEVELS; ++level)
        files.push_back(dir / mazetool::level_file_name(level));
    return files;
}

// The plain table from the eleven text levels of dir, or nothing after reporting every
// reason why not.
std::optional<std::vector<std::uint8_t>> read_text_levels(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        throw failure{"cannot read " + utf8_name(dir) + ": not a folder"};
    std::vector<std::uint8_t> plain(mazefile::FILE_SIZE, 0);
    bool ok = true;

    // A twelfth level, or level1.txt for level01.txt, would otherwise be left out unseen.
    std::vector<std::string> extra;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (mazetool::looks_like_an_extra_level(utf8_name(entry.path().filename())))
            extra.push_back(utf8_name(entry.path().filename()));
    std::sort(extra.begin(), extra.end());
    for (const auto& name : extra) {
        say(utf8_name(dir / name) + ": not one of the levels; a maze holds exactly " +
            std::to_string(mazefile::LEVELS) + ", level01.txt to level11.txt");
        ok = false;
    }

    const auto files = level_files(dir);
    for (int level = 0; level < mazefile::LEVELS; ++level) {
        const fs::path& file = files[std::size_t(level)];
        read_result text;
        try {
            text = read_at_most(file, MAX_LEVEL_TEXT);
        } catch (const failure& f) {
            say(f.message);
            ok = false;
            continue;
        }
        if (text.longer) {
            say(utf8_name(file) + ": longer than " + std::to_string(MAX_LEVEL_TEXT) +
                " bytes; no level is that long");
            ok = false;
            continue;
        }
        auto parsed = mazetool::parse_level(
            std::string_view(reinterpret_cast<const char*>(text.bytes.data()), text.bytes.size()));
        for (const auto& e : parsed.errors)
            say(utf8_name(file) + (e.line > 0 ? ", line " + std::to_string(e.line) : "") + ": " +
                e.reason);
        if (!parsed.errors.empty()) ok = false;
        std::copy(parsed.plain.begin(), parsed.plain.end(),
                  plain.begin() + level * mazefile::RECORD_SIZE);
    }
    if (!ok) return std::nullopt;
    return plain;
}

// A file that is no maze at all has a problem in nearly every cell, some ten thousand
// lines: the first of each level tell what is wrong, and the rest are counted.
constexpr std::size_t SHOWN_PER_LEVEL = 20;

bool report(const std::vector<mazefile::problem>& problems) {
    std::size_t shown[mazefile::LEVELS + 1] = {};  // the file as a whole, then each level
    std::size_t more = 0;
    for (const auto& p : problems) {
        std::size_t& n = shown[p.level >= 0 && p.level < mazefile::LEVELS ? p.level + 1 : 0];
        if (n == SHOWN_PER_LEVEL) {
            ++more;
            continue;
        }
        ++n;
        say(mazefile::describe(p));
    }
    if (more > 0)
        say("and " + plural(more, "more problem", "more problems") + "; only the first " +
            std::to_string(SHOWN_PER_LEVEL) + " of each level are listed");
    return problems.empty();
}

// A maze file as the game reads it: its first FILE_SIZE bytes; a longer one is said so.
std::vector<std::uint8_t> read_maze_file(const fs::path& file) {
    auto r = read_at_most(file, std::size_t(mazefile::FILE_SIZE));
    if (r.longer)
        say(utf8_name(file) + ": longer than " + plural(mazefile::FILE_SIZE, "byte", "bytes") +
            "; only those are read, as the game does");
    return std::move(r.bytes);
}

int pack(const fs::path& dir, const fs::path& file) {
    std::error_code ec;
    for (const auto& input : level_files(dir))
        if (fs::equivalent(file, input, ec))
            throw failure{"will not write " + utf8_name(file) + ": it is " + utf8_name(input) +
                          ", one of the levels being packed"};
    auto plain = read_text_levels(dir);
    if (!plain || !report(all_problems_plain(plain->data()))) {
        say("nothing written to " + utf8_name(file));
        return EXIT_PROBLEM;
    }
    mazefile::scramble_grids(plain->data());
    write_whole(file, plain->data(), plain->size());
    return 0;
}

int unpack(const fs::path& file, const fs::path& dir, bool force) {
    auto bytes = read_maze_file(file);
    if (bytes.size() < std::size_t(mazefile::FILE_SIZE)) {
        say(utf8_name(file) + ": " +
            mazefile::describe(mazefile::check_file(bytes.data(), bytes.size()).front()));
        return EXIT_PROBLEM;
    }
    mazefile::scramble_grids(bytes.data());
    std::vector<std::string> texts;
    bool ok = true;
    for (int level = 0; level < mazefile::LEVELS; ++level) {
        mazetool::record r;
        std::copy_n(bytes.begin() + level * mazefile::RECORD_SIZE, r.size(), r.begin());
        std::string why;
        texts.push_back(mazetool::format_level(r, level, &why));
        if (texts.back().empty()) {
            say("level " + std::to_string(level + 1) + ": " + why);
            ok = false;
        }
    }
    if (!ok) {
        say("nothing written to " + utf8_name(dir));
        return EXIT_PROBLEM;
    }

    // Level files already there may hold a person's work: only the same text, or --force.
    const auto files = level_files(dir);
    std::vector<bool> same(files.size(), false);
    std::vector<std::string> differing;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::error_code ec;
        if (!fs::exists(files[i], ec) && !fs::is_symlink(files[i], ec)) continue;
        try {
            const auto old = read_at_most(files[i], MAX_LEVEL_TEXT);
            same[i] = !old.longer && std::equal(old.bytes.begin(), old.bytes.end(),
                                                texts[i].begin(), texts[i].end());
        } catch (const failure&) {
            same[i] = false;
        }
        if (!same[i]) differing.push_back(utf8_name(files[i]));
    }
    if (!differing.empty() && !force) {
        for (const auto& d : differing) say(d + ": differs from what unpacking writes");
        say("nothing written to " + utf8_name(dir) + "; --force overwrites " +
            (differing.size() == 1 ? "it" : "them"));
        return EXIT_PROBLEM;
    }

    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw failure{"cannot make the folder " + utf8_name(dir) + ": " + ec.message()};
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!same[i]) write_whole(files[i], texts[i].data(), texts[i].size());
    return 0;
}

int check(const fs::path& path) {
    std::error_code ec;
    bool ok;
    if (fs::is_directory(path, ec)) {
        auto plain = read_text_levels(path);
        ok = plain && report(all_problems_plain(plain->data()));
    } else {
        ok = report(all_problems_file(read_maze_file(path)));
    }
    if (!ok) return EXIT_PROBLEM;
    say(utf8_name(path) + ": all " + std::to_string(mazefile::LEVELS) + " levels pass");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A write past the file-size limit then fails with EFBIG, which we report, rather than
    // killing the tool without a word.
    std::vector<std::string> args(argv + 1, argv + argc);
#if defined(_WIN32)
    // The command line as typed, whatever the code page: argv has been through it.
    int count = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count); wide != nullptr) {
        args.clear();
        for (int i = 1; i < count; ++i) {
            const std::u8string u8 = fs::path(wide[i]).u8string();
            args.emplace_back(u8.begin(), u8.end());
        }
        LocalFree(wide);
    }
#else
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help" || args[0] == "help")) {
        std::cout << usage_text;
        return 0;
    }
    try {
        if (args.size() == 3 && args[0] == "pack") return pack(path_of(args[1]), path_of(args[2]));
        if (!args.empty() && args[0] == "unpack") {
            std::vector<std::string> paths;
            bool force = false;
            for (std::size_t i = 1; i < args.size(); ++i) {
                if (args[i] == "--force")
                    force = true;
                else
                    paths.push_back(args[i]);
            }
            if (paths.size() == 2) return unpack(path_of(paths[0]), path_of(paths[1]), force);
        }
        if (args.size() == 2 && args[0] == "check") return check(path_of(args[1]));
    } catch (const failure& f) {
        std::cerr << "mazetool: " << mazetool::shown(f.message) << "\n";
        return EXIT_PROBLEM;
    } catch (const std::exception& e) {
        std::cerr << "mazetool: " << mazetool::shown(e.what()) << "\n";
        return EXIT_PROBLEM;
    }
    std::cerr << usage_text;
    return EXIT_USAGE;
}
