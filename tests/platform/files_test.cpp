/*
 * Tests the data-file lookup. zarpel::fopen searches for a bare name in the folders given to
 * set_data_folders, in their order, where "" means the current folder. It opens files only for
 * reading. When it finds nothing, or meets an entry that is not a regular file, it returns null
 * and writes to stderr the folders it tried. Other tests build the standard and user folders from
 * XDG_DATA_HOME, XDG_DATA_DIRS, XDG_CONFIG_HOME and HOME, and check how read_text_file reports a
 * whole read, a missing file or a failure. The DataFiles fixture gives each test a fresh temporary
 * tree and makes its "here" folder current.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace zarpel {
namespace {

namespace fs = std::filesystem;

// Three data folders a, b, c under a fresh temporary folder, which is also the current one.
class DataFiles : public ::testing::Test {
  protected:
    // This is the working directory to restore in TearDown, since SetUp moves into the temporary
    // tree.
    fs::path old_dir;
    fs::path root;

    void SetUp() override {
        old_dir = fs::current_path();
        // The process id keeps concurrent test runs apart; remove_all clears any tree left under
        // the same name.
        root = fs::temp_directory_path() / ("zarpel-files-" + std::to_string(::getpid()));
        fs::remove_all(root);
        for (const char* d : {"here", "a", "b", "c"}) fs::create_directories(root / d);
        fs::current_path(root / "here");
    }
    void TearDown() override {
        // The search is reset to the current folder alone, so no later test searches folders that
        // are about to be deleted.
        set_data_folders({""});
        fs::current_path(old_dir);
        fs::remove_all(root);
    }
    std::string folder(const char* name) const { return (root / name).string(); }
    void write(const fs::path& p, const std::string& text) const {
        // Binary mode keeps the text byte for byte.
        std::ofstream(p, std::ios::binary) << text;
    }
    // What fopen gives for name: the file's text, or "(null)", and the line on stderr.
    std::pair<std::string, std::string> open(const char* name) const {
        ::testing::internal::CaptureStderr();
        // stderr is captured only around the call, since fopen reports a failed search there.
        std::FILE* f = zarpel::fopen(name, "rb");
        std::string err = ::testing::internal::GetCapturedStderr();
        if (f == nullptr) return {"(null)", err};
        std::string text;
        char buffer[64];
        // The file is read in 64-byte chunks until fread returns 0.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            text.append(buffer, n);
        std::fclose(f);
        return {text, err};
    }
};

TEST_F(DataFiles, TheFirstFolderThatHoldsTheNameDecides) {
    struct search_case {
        const char* what;
        std::function<void()> make;
        std::string text;  // what is read, or "(null)"
        std::string err;   // the line on stderr; "@" stands for the temporary folder
    };
    const std::string here = folder("here");
    const search_case cases[] = {
        {"only the last folder has it", [&] { write(root / "c" / "M.DAT", "c"); }, "c", ""},
        {"the current folder wins",
         [&] {
             write(root / "here" / "M.DAT", "here");
             write(root / "a" / "M.DAT", "a");
         },
         "here", ""},
        {"an earlier folder wins over a later one",
         [&] {
             write(root / "b" / "M.DAT", "b");
             write(root / "c" / "M.DAT", "c");
         },
         "b", ""},
        {"a link to a regular file is read",
         [&] {
             write(root / "c" / "real", "linked");
             fs::create_symlink(root / "c" / "real", root / "a" / "M.DAT");
         },
         "linked", ""},
        {"a link that leads nowhere is passed over",
         [&] {
             // A link that leads nowhere counts as absent, so the search goes on to b.
             fs::create_symlink(root / "nowhere", root / "a" / "M.DAT");
             write(root / "b" / "M.DAT", "b");
         },
         "b", ""},
        {"nowhere", [] {}, "(null)", "Looked for M.DAT in: @/here, @/a, @/b, @/c\n"},
        {"a FIFO stops the search without waiting for a writer",
         [&] {
             // Any entry that exists but is not a regular file ends the search with null, even
             // when a later folder holds a regular M.DAT.
             ASSERT_EQ(::mkfifo((root / "a" / "M.DAT").c_str(), 0600), 0);
             write(root / "b" / "M.DAT", "b");
         },
         "(null)", "Looked for M.DAT in: @/here, @/a (not a regular file)\n"},
        {"a folder of that name stops the search",
         [&] {
             fs::create_directory(root / "here" / "M.DAT");
             write(root / "a" / "M.DAT", "a");
         },
         "(null)", "Looked for M.DAT in: @/here (not a regular file)\n"},
        {"a link to a device stops the search",
         [&] { fs::create_symlink("/dev/zero", root / "b" / "M.DAT"); }, "(null)",
         "Looked for M.DAT in: @/here, @/a, @/b (not a regular file)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* d : {"here", "a", "b", "c"})
            for (const auto& entry : fs::directory_iterator(root / d)) fs::remove_all(entry);
        // Folder b is given with a trailing slash, yet the expected stderr shows "@/b", so the
        // slash is dropped. The "" entry is reported as the current folder's full path, "@/here".
        set_data_folders({"", folder("a"), folder("b") + "/", folder("c")});
        c.make();
        const auto [text, err] = open("M.DAT");
        EXPECT_EQ(text, c.text);
        std::string expected = c.err;
        // Each "@" in the expected line becomes the temporary root's path.
        for (std::size_t at; (at = expected.find('@')) != std::string::npos;)
            expected.replace(at, 1, root.string());
        EXPECT_EQ(err, expected);
    }
}

TEST_F(DataFiles, ANameWithAFolderIsNotSearchedForAndOnlyReadingIsOffered) {
    write(root / "c" / "M.DAT", "c");
    set_data_folders({"", folder("c")});
    // A name containing a folder is opened relative to the current folder without any search, so
    // "sub/M.DAT" fails until here/sub/M.DAT exists.
    EXPECT_EQ(open("../c/M.DAT").first, "c");
    EXPECT_EQ(open("sub/M.DAT").first, "(null)");
    fs::create_directory(root / "here" / "sub");
    write(root / "here" / "sub" / "M.DAT", "sub");
    EXPECT_EQ(open("sub/M.DAT").first, "sub");
    // A mode that writes, even together with reading, gives null.
    EXPECT_EQ(zarpel::fopen("M.DAT", "wb"), nullptr);
    EXPECT_EQ(zarpel::fopen("M.DAT", "r+"), nullptr);
}

TEST_F(DataFiles, TheStandardFoldersFollowTheEnvironment) {
    struct env_case {
        const char* what;
        const char* data_home;  // nullptr: unset
        const char* data_dirs;
        const char* home;
        std::vector<std::string> after_exe;  // the folders after the current and the exe's
    };
    // With nothing set, data home defaults to HOME/.local/share and data dirs to /usr/local/share
    // and /usr/share, each with the name appended. Trailing slashes are dropped ("/d2/" gives
    // "/d2/z"), relative and empty entries are skipped, and a repeat keeps only its first place.
    // "/opt/z/share/.." is kept as written, not normalised. The installed folder comes last and is
    // never appended to.
    const env_case cases[] = {
        {"nothing set",
         nullptr,
         nullptr,
         "/home/p",
         {"/home/p/.local/share/z", "/usr/local/share/z", "/usr/share/z", "/opt/z/share"}},
        {"both set",
         "/x/data",
         "/d1:/d2/",
         "/home/p",
         {"/x/data/z", "/d1/z", "/d2/z", "/opt/z/share"}},
        {"empty values mean the defaults",
         "",
         "",
         "/home/p",
         {"/home/p/.local/share/z", "/usr/local/share/z", "/usr/share/z", "/opt/z/share"}},
        {"relative entries are ignored, repeats kept once",
         "rel",
         "/d1:rel2::/d1:/opt/z/share/..",
         nullptr,
         {"/d1/z", "/opt/z/share/../z", "/opt/z/share"}},
        {"the installed folder among the XDG ones appears once",
         nullptr,
         "/opt/z/share",
         "/h",
         {"/h/.local/share/z", "/opt/z/share/z", "/opt/z/share"}},
    };
    auto set = [](const char* name, const char* value) {
        if (value == nullptr)
            ::unsetenv(name);
        else
            ::setenv(name, value, 1);
    };
    // setenv may invalidate pointers returned by getenv, so the old values are copied into strings
    // before anything changes.
    const char* saved[3] = {std::getenv("XDG_DATA_HOME"), std::getenv("XDG_DATA_DIRS"),
                            std::getenv("HOME")};
    const std::string keep[3] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "",
                                 saved[2] ? saved[2] : ""};
    char exe[4096];
    // readlink does not add a terminator, so the path is built from its returned length n.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    const std::string exe_folder = fs::path(std::string(exe, std::size_t(n))).parent_path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set("XDG_DATA_HOME", c.data_home);
        set("XDG_DATA_DIRS", c.data_dirs);
        set("HOME", c.home);
        // Every list starts with the current folder "" and the executable's folder.
        std::vector<std::string> expected{"", exe_folder};
        expected.insert(expected.end(), c.after_exe.begin(), c.after_exe.end());
        EXPECT_EQ(standard_data_folders("z", "/opt/z/share"), expected);
    }
    set("XDG_DATA_HOME", saved[0] ? keep[0].c_str() : nullptr);
    set("XDG_DATA_DIRS", saved[1] ? keep[1].c_str() : nullptr);
    set("HOME", saved[2] ? keep[2].c_str() : nullptr);
}

TEST_F(DataFiles, TheUserFoldersFollowTheEnvironment) {
    struct user_case {
        const char* what;
        const char* config_home;  // nullptr: unset
        const char* data_home;
        const char* home;
        const char* config;  // what each folder function gives
        const char* data;
    };
    // HOME's trailing slash is dropped, and a relative XDG value falls back to HOME. With no
    // absolute base at all, both functions return an empty string.
    const user_case cases[] = {
        {"only HOME", nullptr, nullptr, "/home/p", "/home/p/.config/z", "/home/p/.local/share/z"},
        {"both set", "/c/", "/d", "/home/p", "/c/z", "/d/z"},
        {"empty means unset", "", "", "/home/p/", "/home/p/.config/z", "/home/p/.local/share/z"},
        {"relative values are ignored", "rel", "rel", "/h", "/h/.config/z", "/h/.local/share/z"},
        {"nothing absolute at all", "rel", nullptr, "home", "", ""},
        {"no HOME, the variables alone", "/c", "/d", nullptr, "/c/z", "/d/z"},
    };
    auto set = [](const char* name, const char* value) {
        if (value == nullptr)
            ::unsetenv(name);
        else
            ::setenv(name, value, 1);
    };
    const char* names[3] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME"};
    std::string keep[3];
    // had records whether each variable existed, since unset and empty are different states to
    // restore.
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        const char* v = std::getenv(names[i]);
        had[i] = v != nullptr;
        keep[i] = had[i] ? v : "";
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set("XDG_CONFIG_HOME", c.config_home);
        set("XDG_DATA_HOME", c.data_home);
        set("HOME", c.home);
        EXPECT_EQ(user_config_folder("z"), c.config);
        EXPECT_EQ(user_data_folder("z"), c.data);
    }
    for (int i = 0; i < 3; ++i) set(names[i], had[i] ? keep[i].c_str() : nullptr);
}

TEST_F(DataFiles, ATextFileIsReadWholeOrToldMissingOrWhyNot) {
    write(root / "a" / "plain", "window = 800x600\nmute = yes\n");
    // The file is one byte over 1 MiB, just past the size limit.
    write(root / "a" / "huge", std::string((1 << 20) + 1, '#'));
    ASSERT_EQ(::mkfifo((root / "a" / "fifo").c_str(), 0600), 0);
    write(root / "a" / "file", "x");
    struct read_case {
        const char* name;
        text_file result;
        const char* text;
        const char* error;
    };
    const read_case cases[] = {
        {"plain", text_file::read, "window = 800x600\nmute = yes\n", ""},
        {"absent", text_file::missing, "", ""},
        {"file/below", text_file::missing, "", ""},             // a file where a folder should be
        {"", text_file::failed, "", "not a regular file"},      // the folder itself
        {"fifo", text_file::failed, "", "not a regular file"},  // must not wait for a writer
        {"huge", text_file::failed, "", "larger than 1 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // text starts non-empty; the expected values show it is replaced on every outcome, and
        // emptied when nothing is read.
        std::string text = "left over", error;
        EXPECT_EQ(read_text_file((root / "a" / c.name).string(), text, error), c.result);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace zarpel
