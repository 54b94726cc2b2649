// The real program, started as a player starts it: the command line's answers on the
// console and the exit status, and the desktop's own options.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "support/headless_session.h"

// The test's own environment, copied into the child's, minus the overridden names.
extern char** environ;

namespace zarpel {
namespace {

// status stays -1 when the child never ran.
struct outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads until end of file or an error and returns whatever arrived.
std::string read_all(int fd) {
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        s.append(buf, static_cast<std::size_t>(n));
    return s;
}

// The game beside this test in the build tree: build/zarpel for build/tests/shell/<test>.
std::string game_path() {
    // Without ZARPEL_BUILD_DIR, goes three levels up from this test's executable: /b/tests/shell/t
    // gives /b/zarpel. If /proc/self/exe cannot be read, the bare name is returned, and
    // posix_spawn takes it as a path relative to the working folder, with no PATH search.
    if (std::getenv("ZARPEL_BUILD_DIR") != nullptr) return testing::build_dir() + "/zarpel";
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "zarpel";
    return (self.parent_path().parent_path().parent_path() / "zarpel").string();
}

// Runs build/zarpel with these arguments; env replaces or, with an empty value, removes
// variables of the test's own environment.
outcome run_zarpel(const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& env) {
    const std::string exe = game_path();
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        // The name is everything before the first '='; an entry with no '=' counts as all name.
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [k, v] : env) replaced = replaced || k == name;
        if (!replaced) env_strings.push_back(entry);
    }
    // An empty value only removes: {"DISPLAY", ""} drops DISPLAY and adds nothing back.
    for (const auto& [k, v] : env)
        if (!v.empty()) env_strings.push_back(k + "=" + v);

    std::vector<std::string> argv_strings = {exe};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    // These pointers aim into argv_strings and env_strings, which are not changed again before
    // posix_spawn has used them.
    std::vector<char*> argv, envp;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    int out_pipe[2], err_pipe[2];
    // A failed pipe returns the default outcome, status -1.
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child writes stdout and stderr into the pipes and holds no read ends, so end of file
    // arrives once it exits.
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
    // Standard input is /dev/null, never a terminal; the settings tests count on this for the
    // --terminal message.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    outcome o;
    // A failed start leaves status at -1 and says so in err.
    if (spawned != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        o.err = "cannot start " + exe;
        return o;
    }
    // Small outputs: the pipes' buffers hold them whole, so reading one after the other is safe.
    o.out = read_all(out_pipe[0]);
    o.err = read_all(err_pipe[0]);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    // A normal exit gives its code, and death by a signal gives 128 plus the signal number.
    o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return o;
}

// No window can open: X11 is the only driver SDL may try, and there is no X display. No
// settings file of the machine's user gets in.
const std::vector<std::pair<std::string, std::string>> NO_DISPLAY = {
    {"SDL_VIDEODRIVER", "x11"},
    {"DISPLAY", ""},
    {"WAYLAND_DISPLAY", ""},
    {"SDL_AUDIODRIVER", "dummy"},
    {"XDG_CONFIG_HOME", "/nonexistent-zarpel-config"}};

// The exact text printed with no argument; --help output starts with it too.
const std::string USAGE =
    "\n"
    "Zarpel v1.30C\n"
    "Please include video mode: /C, /E or /V\n"
    "Usage: ZARPEL /mode\n"
    "\n"
    "Game speed: /1, /2 or /3  (slow to fast)\n"
    "Music mute: /M\n";
const std::string COMMAND_LINE_ERROR = "Command line error: type 'ZARPEL' for help.\n";

struct cli_case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    int status;
};

// gtest prints a parameter through this, so failures name the case rather than dumping its fields.
void PrintTo(const cli_case& c, std::ostream* os) {
    *os << c.name;
}

class RealCommandLine : public ::testing::TestWithParam<cli_case> {};

TEST_P(RealCommandLine, AnswersOnTheConsoleWithItsStatus) {
    const cli_case& c = GetParam();
    const outcome o = run_zarpel(c.args, NO_DISPLAY);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.status, c.status) << o.err;
}

// The last argument makes each case's name its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, RealCommandLine,
    ::testing::Values(
        cli_case{"no_argument", {}, USAGE, 1},
        cli_case{"unknown_switch_after_valid_ones", {"/m", "/3", "/X"}, COMMAND_LINE_ERROR, 1},
        cli_case{"unknown_switch_first", {"/X", "/V"}, COMMAND_LINE_ERROR, 1},
        cli_case{"lone_slash", {"/"}, COMMAND_LINE_ERROR, 1},
        cli_case{"lower_case_unknown", {"/c", "/v", "/z"}, COMMAND_LINE_ERROR, 1},
        // Window options are not arguments of the game: alone they leave it none.
        cli_case{"only_window_options", {"--mute", "--window=800x600"}, USAGE, 1},
        cli_case{
            "window_options_do_not_hide_a_bad_switch", {"--mute", "/Q"}, COMMAND_LINE_ERROR, 1},
        // Valid switches reach the graphics, which find no display here.
        cli_case{"no_display",
                 {"/V"},
                 std::string(" BGI Error: ") + grapherrormsg(grNotDetected) + "\n",
                 1},
        cli_case{"version", {"--version"}, "Zarpel 1.30C\n", 0},
        cli_case{"version_before_the_switches_are_read", {"/X", "--version"}, "Zarpel 1.30C\n", 0},
        cli_case{"no_display_cga_with_options",
                 {"/CGA", "--volume=10", "-c", "word"},
                 std::string(" BGI Error: ") + grapherrormsg(grNotDetected) + "\n",
                 1}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(RealCommandLine, HelpListsTheSwitchesAndTheWindowOptions) {
    const outcome o = run_zarpel({"--help"}, NO_DISPLAY);
    EXPECT_EQ(o.status, 0);
    EXPECT_THAT(o.out, ::testing::StartsWith(USAGE));
    for (const char* option :
         {"--window=", "--fullscreen", "--display=", "--volume=", "--small-speaker", "--mute",
          "--no-pause-away", "--version", "Gamepad", "Start  space"})
        EXPECT_THAT(o.out, ::testing::HasSubstr(option));
}

// Folders are listed as the current folder, the executable's folder, XDG_DATA_HOME, then each
// XDG_DATA_DIRS entry in order; the trailing slash of /xdg-b/ is not doubled.
TEST(RealCommandLine, HelpListsTheFoldersWhereTheMazeFileIsLookedFor) {
    auto env = NO_DISPLAY;
    env.push_back({"XDG_DATA_HOME", "/xdg-home"});
    env.push_back({"XDG_DATA_DIRS", "/xdg-a:/xdg-b/"});
    const outcome o = run_zarpel({"--help"}, env);
    EXPECT_EQ(o.status, 0);
    const std::string exe_folder = std::filesystem::path(game_path()).parent_path().string();
    EXPECT_THAT(o.out, ::testing::HasSubstr("WORMSCRN.DAT is looked for in these folders, in "
                                            "order:\n  the current folder\n  " +
                                            exe_folder +
                                            "\n  /xdg-home/zarpel\n  /xdg-a/zarpel\n  "
                                            "/xdg-b/zarpel\n"));
}

// 8192 is the most on either side, so 8193 in width or height alone is refused with nothing on
// stdout.
TEST(RealCommandLine, AWindowBeyondTheLimitIsRefusedBeforeAnythingOpens) {
    // 16384 x 16384 once opened and took 2.1 GB.
    for (const char* window : {"--window=16384x16384", "--window=8193x600", "--window=640x8193"}) {
        const outcome o = run_zarpel({"/V", window}, NO_DISPLAY);
        EXPECT_EQ(o.status, 1) << window;
        EXPECT_EQ(o.out, "") << window;
        EXPECT_EQ(o.err, std::string("Window too large in ") + window +
                             ": at most 8192 pixels on a side\n");
    }
}

TEST(RealCommandLine, AnUnknownWindowOptionIsNamed) {
    const outcome o = run_zarpel({"/V", "--colour=blue"}, NO_DISPLAY);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_THAT(o.err, ::testing::HasSubstr("--colour=blue"));
}

// The settings file, as the real program reads it: a fresh config folder for each test.
class SettingsFile : public ::testing::Test {
  protected:
    std::filesystem::path config;
    std::filesystem::path file;
    // One folder per process id, cleared first in case an earlier run left it behind.
    void SetUp() override {
        config = std::filesystem::temp_directory_path() /
                 ("zarpel-settings-" + std::to_string(::getpid()));
        std::filesystem::remove_all(config);
        std::filesystem::create_directories(config / "zarpel");
        file = config / "zarpel" / "zarpel.conf";
    }
    void TearDown() override { std::filesystem::remove_all(config); }
    // Truncates the file; the temporary stream flushes and closes at the end of the statement.
    void write(const std::string& text) const { std::ofstream(file) << text; }
    outcome run(const std::vector<std::string>& args) const {
        auto env = NO_DISPLAY;
        // Replaces the last pair, which must stay XDG_CONFIG_HOME in NO_DISPLAY for this to work.
        env.back() = {"XDG_CONFIG_HOME", config.string()};
        return run_zarpel(args, env);
    }
};

const std::string NO_GRAPHICS = std::string(" BGI Error: ") + grapherrormsg(grNotDetected) + "\n";
const std::string NO_WINDOW =
    "zarpel: no display to open a window on: check that DISPLAY (X11) or WAYLAND_DISPLAY "
    "(Wayland) is set\n";
const std::string NEEDS_TERMINAL =
    "zarpel: --terminal needs a terminal on standard input and output\n";

TEST_F(SettingsFile, AppliesUnderTheCommandLine) {
    // Standard input is no terminal here, so a terminal asked for tells; a window gets as
    // far as the graphics, which find no display.
    write("# play in the terminal\nterminal = yes\n");
    // terminal = yes comes from the file alone, and standard input is /dev/null, so the program
    // stops with NEEDS_TERMINAL.
    const outcome from_file = run({"/V"});
    EXPECT_EQ(from_file.status, 1);
    EXPECT_EQ(from_file.err, NEEDS_TERMINAL);
    EXPECT_EQ(from_file.out, "");

    // The command-line switch wins over the file and the run gets as far as the graphics.
    const outcome overridden = run({"/V", "--no-terminal"});
    EXPECT_EQ(overridden.status, 1);
    EXPECT_EQ(overridden.err, NO_WINDOW);
    EXPECT_EQ(overridden.out, NO_GRAPHICS);
}

TEST_F(SettingsFile, ABadLineWarnsWithFileAndLineAndTheRestStillApplies) {
    write("volume = loud\nwindow = 99999x99999\nsize = big\nterminal = yes\n");
    const outcome o = run({"/V"});
    const std::string at = "zarpel: " + file.string() + ":";
    EXPECT_EQ(o.err, at + "1: Bad value in volume = loud (see --help)\n" + at +
                         "2: Window too large in window = 99999x99999: at most 8192 pixels on "
                         "a side\n" +
                         at + "3: Unknown setting size (see --help)\n" + NEEDS_TERMINAL);
    EXPECT_EQ(o.status, 1);
}

TEST_F(SettingsFile, AMissingFileIsSilentAndAnUnreadableOneToldOnce) {
    struct file_case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        std::string err;
    };
    // The file's path stays the same across the cases below, since SetUp builds it from the same
    // process id.
    const std::string cannot = "zarpel: cannot read " + file.string() + ": ";
    std::vector<file_case> cases = {
        {"no file", [](const auto&) {}, NO_WINDOW},
        {"no folder", [](const auto& p) { std::filesystem::remove_all(p.parent_path()); },
         NO_WINDOW},
        {"a folder in its place", [](const auto& p) { std::filesystem::create_directory(p); },
         cannot + "not a regular file\n" + NO_WINDOW},
        {"a named pipe, which nobody writes", [](const auto& p) { ::mkfifo(p.c_str(), 0600); },
         cannot + "not a regular file\n" + NO_WINDOW},
    };
    // Permissions do not stop the superuser.
    if (::geteuid() != 0)
        cases.push_back({"no permission to read",
                         [](const auto& p) {
                             std::ofstream(p) << "mute = yes\n";
                             // With no permission bits, the open fails for any user but the
                             // superuser, which is why this case is added only for others.
                             std::filesystem::permissions(p, std::filesystem::perms::none);
                         },
                         cannot + "Permission denied\n" + NO_WINDOW});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh, empty config folder for each case, so one case's file or folder does not leak
        // into the next.
        TearDown();
        SetUp();
        c.make(file);
        const outcome o = run({"/V"});
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.out, NO_GRAPHICS);
        EXPECT_EQ(o.status, 1);
    }
}

TEST_F(SettingsFile, HelpSaysWhereItIs) {
    const outcome o = run({"--help"});
    EXPECT_EQ(o.status, 0);
    EXPECT_THAT(o.out, ::testing::HasSubstr(file.string()));
}

}  // namespace
}  // namespace zarpel
