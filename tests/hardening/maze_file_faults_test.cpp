// The maze file as a player's machine may hold it: missing, a folder, unreadable, empty,
// short, damaged, longer than it should be, or removed or replaced between two games. The
// whole program runs on the headless machine from its entry point: each fault ends with
// one clear line, status 1 and graphics left, or the game plays on as it should.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "game/maze_check.h"
#include "game/maze_format.h"
#include "game/world.h"
#include "platform/dos.h"
#include "platform/graphics.h"
#include "platform/hosts/headless/headless_host.h"
#include "screens/screens.h"
#include "shell/shell.h"
#include "sound/sound.h"
#include "support/headless_session.h"

namespace zarpel {
namespace {

namespace fs = std::filesystem;

// A headless machine on which things happen to the disk at given moments.
class disk_machine : public host::headless {
  public:
    // Times are kept in microseconds because run_due compares them with now_us(); an action due at
    // 2'000 ms is stored as 2'000'000 and fires at the first wait or key poll that finds that time
    // reached.
    void at(std::uint64_t ms, std::function<void()> what) {
        actions_.push_back({ms * 1000, std::move(what)});
    }

    // The base class moves the clock first, so actions that fall due during a wait run before the
    // program continues, for example between two games.
    void wait_until(std::uint64_t deadline_us) override {
        headless::wait_until(deadline_us);
        run_due();
    }
    // Due actions run before the key queue is read, so a disk change due at the same moment as a
    // key press is in place before the program sees the key.
    bool poll_key(zarpel::host::key_event& out) override {
        run_due();
        return headless::poll_key(out);
    }

  private:
    struct action {
        std::uint64_t at_us;
        std::function<void()> run;
    };
    std::vector<action> actions_;
    // Every action is checked on every call, in the order added; std::exchange leaves an empty
    // function in the slot before calling the old one, so each action fires once, even if run_due
    // is entered again while it runs.
    void run_due() {
        for (auto& a : actions_)
            if (a.run && now_us() >= a.at_us) std::exchange(a.run, nullptr)();
    }
};

// Reads every byte; a file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncating means a shorter write replaces the old contents entirely; an empty vector leaves an
// empty file.
void write_file(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The shipped maze file with one plain cell changed.
std::vector<std::uint8_t> with_cell(std::vector<std::uint8_t> file, int level, int col, int row,
                                    std::uint8_t code) {
    // The first call gives the plain grids so the cell can be set at its plain offset; the second
    // puts the grids back as stored, which relies on scramble_grids undoing itself.
    mazefile::scramble_grids(file.data());
    file[mazefile::cell_offset(level, col, row)] = code;
    mazefile::scramble_grids(file.data());
    return file;
}

// The shipped maze file with level 1's name changed, to tell two files apart.
std::vector<std::uint8_t> renamed(std::vector<std::uint8_t> file, const char* name) {
    // Zeroing the whole 20-byte field first supplies the name's end, since memcpy copies no
    // terminator; names must stay under 20 characters, as "First", "Second" and "Middle" do.
    std::memset(file.data() + 3, 0, 20);
    std::memcpy(file.data() + 3, name, std::strlen(name));
    return file;
}

class MazeFileFaults : public ::testing::Test {
  protected:
    disk_machine machine;
    fs::path old_dir;
    fs::path dir;
    fs::path maze;
    std::vector<std::uint8_t> shipped;

    // The build's maze file is read once per test and is the base that every fault is made from; a
    // size mismatch stops the test before any case runs.
    void SetUp() override {
        shipped = read_file(fs::path(testing::build_dir()) / "WORMSCRN.DAT");
        ASSERT_EQ(shipped.size(), std::size_t(MAZE_FILE_SIZE)) << "the build packs the maze file";
        old_dir = fs::current_path();
    }
    // Runs even after a failed expectation, so the working folder is restored and the temporary
    // folder removed.
    void TearDown() override { end_case(); }

    // A fresh machine and program in an empty folder of their own.
    void begin_case() {
        // Cleans up the previous case first, so the loops in the tests can call begin_case once
        // per case.
        end_case();
        machine = disk_machine{};
        reset_program();
        host::install(&machine);
        // Ten minutes of machine time, which covers the 30 s key schedules below.
        machine.set_time_limit_ms(10 * 60 * 1000);
        // The process id in the name keeps concurrently running test processes apart; remove_all
        // clears what an earlier crashed run left behind.
        dir = fs::temp_directory_path() / ("zarpel-maze-faults-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The program runs with this folder as its current directory, where maze is created.
        fs::current_path(dir);
        maze = dir / "WORMSCRN.DAT";
    }
    void end_case() {
        // An empty dir means no case is open, so the calls from begin_case and TearDown before any
        // case do nothing.
        if (dir.empty()) return;
        fs::current_path(old_dir);
        // A case may change the folder's permissions; full owner rights are given back before
        // removal.
        fs::permissions(dir, fs::perms::owner_all);
        fs::remove_all(dir);
        dir.clear();
        host::install(nullptr);
        reset_graphics();
    }

    // The strings own the argument text; argv ends with a null pointer as main's arguments do.
    int run_program() {
        std::string a0 = "ZARPEL", a1 = "/V";
        char* argv[] = {a0.data(), a1.data(), nullptr};
        return program_main(2, argv);
    }

    // The program after a fault: graphics left, tile images given back, one line printed.
    void expect_clean_refusal(const std::string& line) {
        // An exact match means the refusal is the only output on the console.
        EXPECT_EQ(machine.console(), line);
        EXPECT_EQ(getmaxx(), -1) << "graphics mode was not left";
        EXPECT_EQ(tile_images[TILE_HEAD], nullptr) << "the tile images were not given back";
    }
};

// The expected line comes from the same checker, using only its first problem; if the checker
// finds nothing the marker text cannot match the program's output, so the case fails visibly.
std::string damaged_line(const std::vector<std::uint8_t>& file) {
    const auto problems = mazefile::check_file(file.data(), file.size());
    return problems.empty()
               ? "(no problem found)"
               : "WORMSCRN.DAT is damaged: " + mazefile::describe(problems.front()) + "\n";
}

TEST_F(MazeFileFaults, EachBadFileEndsTheProgramWithOneLineWhenAGameStarts) {
    const std::string cannot_read = "Can't read WORMSCRN.DAT\n";
    struct fault_case {
        const char* what;
        std::function<void(const fs::path&, const std::vector<std::uint8_t>&)> make;
        std::function<std::string(const std::vector<std::uint8_t>&)> line;
    };
    const fault_case cases[] = {
        {"missing", [](const fs::path&, const std::vector<std::uint8_t>&) {},
         [&](const std::vector<std::uint8_t>&) { return cannot_read; }},
        {"a folder",
         [](const fs::path& p, const std::vector<std::uint8_t>&) { fs::create_directory(p); },
         [&](const std::vector<std::uint8_t>&) { return cannot_read; }},
        {"a FIFO that nothing writes to",
         [](const fs::path& p, const std::vector<std::uint8_t>&) {
             ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
         },
         [&](const std::vector<std::uint8_t>&) { return cannot_read; }},

        {"empty", [](const fs::path& p, const std::vector<std::uint8_t>&) { write_file(p, {}); },
         [](const std::vector<std::uint8_t>&) { return damaged_line({}); }},
        {"cut short in level 7",
         [](const fs::path& p, const std::vector<std::uint8_t>& s) {
             write_file(p, {s.begin(), s.begin() + 6000});
         },
         [](const std::vector<std::uint8_t>& s) {
             return damaged_line({s.begin(), s.begin() + 6000});
         }},
        {"one byte short",
         [](const fs::path& p, const std::vector<std::uint8_t>& s) {
             write_file(p, {s.begin(), s.end() - 1});
         },
         [](const std::vector<std::uint8_t>& s) {
             return damaged_line({s.begin(), s.end() - 1});
         }},
        {"a hole in the border of level 5",
         [](const fs::path& p, const std::vector<std::uint8_t>& s) {
             write_file(p, with_cell(s, 4, 38, 9, CELL_EMPTY));
         },
         [](const std::vector<std::uint8_t>& s) {
             return damaged_line(with_cell(s, 4, 38, 9, CELL_EMPTY));
         }},
        {"a meaningless cell code",
         [](const fs::path& p, const std::vector<std::uint8_t>& s) {
             write_file(p, with_cell(s, 9, 20, 20, 200));
         },
         [](const std::vector<std::uint8_t>& s) {
             return damaged_line(with_cell(s, 9, 20, 20, 200));
         }},
        {"a level name without its end",
         [](const fs::path& p, const std::vector<std::uint8_t>& s) {
             auto f = s;
             // Fills the whole name field of the third record with 'A', leaving no zero byte to
             // end it.
             std::memset(f.data() + mazefile::record_offset(2) + mazefile::NAME_OFFSET, 'A',
                         mazefile::NAME_SIZE);
             write_file(p, f);
         },
         [](const std::vector<std::uint8_t>& s) {
             auto f = s;
             std::memset(f.data() + mazefile::record_offset(2) + mazefile::NAME_OFFSET, 'A',
                         mazefile::NAME_SIZE);
             return damaged_line(f);
         }},
        {"all zeros",
         [](const fs::path& p, const std::vector<std::uint8_t>&) {
             write_file(p, std::vector<std::uint8_t>(mazefile::FILE_SIZE));
         },
         [](const std::vector<std::uint8_t>&) {
             return damaged_line(std::vector<std::uint8_t>(mazefile::FILE_SIZE));
         }},
        {"a link to /dev/null",
         [](const fs::path& p, const std::vector<std::uint8_t>&) {
             fs::create_symlink("/dev/null", p);
         },
         [&](const std::vector<std::uint8_t>&) { return cannot_read; }},
        {"a link that leads nowhere",
         [](const fs::path& p, const std::vector<std::uint8_t>&) {
             fs::create_symlink("no-such-file", p);
         },
         [&](const std::vector<std::uint8_t>&) { return cannot_read; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        begin_case();
        c.make(maze, shipped);
        // 'P' at 100 ms starts a game, which is when the file is read and refused.
        machine.press_char(100, 'P');
        EXPECT_EQ(run_program(), 1);
        expect_clean_refusal(c.line(shipped));
    }
}

TEST_F(MazeFileFaults, AnUnreadableFileCannotBeRead) {
    begin_case();
    write_file(maze, shipped);
    // The file gets no permissions; group and others get search rights on the folder so the
    // unprivileged child below can reach the file and be refused by the file's own permissions.
    fs::permissions(maze, fs::perms::none);
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    if (::geteuid() != 0) {
        machine.press_char(100, 'P');
        EXPECT_EQ(run_program(), 1);
        expect_clean_refusal("Can't read WORMSCRN.DAT\n");
        return;
    }
    // Permissions do not stop the superuser: the program runs as nobody in a child.
    int out[2];
    // A pipe carries the child's results back, since expectations checked in the child would not
    // reach the parent's test report.
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(out[0]);
        // Stays 99 if dropping to user and group 65534 fails, so the report then cannot match.
        int status = 99;
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            machine.press_char(100, 'P');
            status = run_program();
        }
        // The report packs status, console text, getmaxx() and whether the tile image was given
        // back, separated by '|'.
        const std::string report = std::to_string(status) + "|" + machine.console() + "|" +
                                   std::to_string(getmaxx()) + "|" +
                                   (tile_images[TILE_HEAD] == nullptr ? "freed" : "held");
        // _exit skips destructors and exit handlers in the forked copy of the test process; exit
        // code 3 marks a failed write.
        if (::write(out[1], report.data(), report.size()) < 0) ::_exit(3);
        ::_exit(0);
    }
    ::close(out[1]);
    // The parent closed its write end above, so read returns 0 once the child exits and the loop
    // ends.
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, std::size_t(n));
    ::close(out[0]);
    int wstatus = 0;
    ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
    // Checks the child ended through its own _exit(0), not by a signal or a failed write.
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    EXPECT_EQ(report, "1|Can't read WORMSCRN.DAT\n|-1|freed");
}

TEST_F(MazeFileFaults, ALongerFileIsReadUpToItsLengthAndPlays) {
    begin_case();
    auto longer = shipped;
    // 5000 extra bytes of 0xEE after a valid file.
    longer.insert(longer.end(), 5000, 0xEE);
    write_file(maze, longer);
    machine.press_char(100, 'P');
    // ESC at 5 s ends the game and 'Q' at 12 s quits, so status 0 shows the program ran through.
    machine.press_char(5'000, 27);
    machine.press_char(12'000, 'Q');
    ASSERT_EQ(run_program(), 0) << machine.console();
    // Level 1's name matches the shipped bytes, so the data was read from the start of the file
    // and the tail was not used.
    EXPECT_EQ(std::memcmp(maze_table[0].level_name, shipped.data() + 3, 20), 0);
    EXPECT_THAT(machine.console(), ::testing::EndsWith("Thanks for playing with ZARPEL!\n"));
}

// Between two games, or during one: what the next game finds on the disk is what it plays.
TEST_F(MazeFileFaults, TheFileIsReadAgainAtTheStartOfEveryGame) {
    struct change_case {
        const char* what;
        // Cases at 8 s fall between the games; cases at 2 s fall inside the first game.
        std::uint64_t at_ms;  // the first game runs from 100 ms to its high scores at 5 s
        std::function<void(const fs::path&, const std::vector<std::uint8_t>&)> change;
        int status;
        std::string line;         // empty: the notice
        const char* second_name;  // level 1's name in the table at the end
    };
    // Builds a change that writes the shipped file with level 1 renamed.
    const auto replace = [](const char* name) {
        return [name](const fs::path& p, const std::vector<std::uint8_t>& s) {
            write_file(p, renamed(s, name));
        };
    };
    const change_case cases[] = {
        {"removed between the games", 8'000,
         [](const fs::path& p, const std::vector<std::uint8_t>&) { fs::remove(p); }, 1,
         "Can't read WORMSCRN.DAT\n", nullptr},
        {"replaced between the games", 8'000, replace("Second"), 0, "", "Second"},
        {"replaced by a damaged one", 8'000,
         [](const fs::path& p, const std::vector<std::uint8_t>& s) {
             write_file(p, {s.begin(), s.begin() + 100});
         },
         1, damaged_line({shipped.begin(), shipped.begin() + 100}), nullptr},
        {"replaced during the first game", 2'000, replace("Middle"), 0, "", "Middle"},
        {"removed during the first game", 2'000,
         [](const fs::path& p, const std::vector<std::uint8_t>&) { fs::remove(p); }, 1,
         "Can't read WORMSCRN.DAT\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        begin_case();
        write_file(maze, renamed(shipped, "First"));
        // Key schedule: first game at 0.1 s, ended at 5 s; second game at 15 s, ended at 20 s;
        // quit at 30 s.
        machine.press_char(100, 'P');
        machine.press_char(5'000, 27);
        machine.press_char(15'000, 'P');
        machine.press_char(20'000, 27);
        machine.press_char(30'000, 'Q');
        // Capturing c by reference holds because run_program finishes within this iteration, and
        // begin_case replaces the machine and its actions for the next one.
        machine.at(c.at_ms, [&] { c.change(maze, shipped); });
        bool first_game_intact = false;
        // The probe at 4 s runs after the 2 s changes, so it shows whether the first game kept the
        // mazes it loaded at its start.
        machine.at(4'000, [&] {
            first_game_intact = std::strcmp(maze_table[0].level_name, "First") == 0;
        });
        EXPECT_EQ(run_program(), c.status);
        EXPECT_TRUE(first_game_intact) << "the running game's mazes changed with the file";
        // A status of 1 means the second game found a missing or damaged file and refused it.
        if (c.status == 1) {
            expect_clean_refusal(c.line);
        } else {
            // In the cases that play on, the second game loaded the replaced file, so its name is
            // in the table at the end.
            EXPECT_STREQ(maze_table[0].level_name, c.second_name);
            EXPECT_THAT(machine.console(),
                        ::testing::EndsWith("Thanks for playing with ZARPEL!\n"));
        }
    }
}

}  // namespace
}  // namespace zarpel
