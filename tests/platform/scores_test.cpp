// The kept high-score table: its text, the merge of two copies' tables, the keeper's
// answers to every state of its storage, and the real file under damage, a folder that
// cannot be written and two processes saving at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kept/score_file.h"
#include "platform/kept/score_keeper.h"
#include "platform/kept/score_text.h"

namespace zarpel::kept {
namespace {

namespace fs = std::filesystem;

// The text.

TEST(ScoreText, ReadsWhatItWritesBestFirstOnDisk) {
    // The table is held lowest first, and format_scores writes a "zarpel-scores 1" header and then
    // one score per line, best first, keeping both 200s. parse_scores turns that back into the
    // same lowest-first array, so the round trip compares equal.
    const score_table table = {0, 100, 200, 200, 30'000, 65'535};
    const std::string text = format_scores(table);
    EXPECT_EQ(text, "zarpel-scores 1\n65535\n30000\n200\n200\n100\n0\n");
    score_table back{};
    std::string why;
    ASSERT_EQ(parse_scores(text, back, why), scores_text::ok) << why;
    EXPECT_EQ(back, table);
}

TEST(ScoreText, TellsDamagedForeignAndNewerFilesApart) {
    struct text_case {
        const char* what;
        std::string text;
        scores_text result;
        score_table table;  // when ok
        std::string why;
    };
    // Six valid scores after a header, so the cases that use it can fail only because of their
    // header.
    const std::string six = "6\n5\n4\n3\n2\n1\n";
    // Lines are counted from 1 and include the header, blank lines and comment lines. A "why"
    // carries a line number only when one line is at fault; a count that falls short has none.
    // Only CR is stripped, so "1 " with a trailing space is rejected, and so is "4" followed by a
    // NUL. A format number above 1 is "newer" and its body is never read. Format 0 and a header
    // that is not a number are "damaged".
    const text_case cases[] = {
        {"written by hand: comments, blank lines, CRLF, any order",
         "# mine\r\n\r\nzarpel-scores 1\r\n5\r\n600\r\n# the best\r\n40000\r\n7\r\n0\r\n8",
         scores_text::ok,
         {0, 5, 7, 8, 600, 40'000},
         ""},
        {"empty", "", scores_text::damaged, {}, "empty"},
        {"only comments", "# nothing\n\n", scores_text::damaged, {}, "empty"},
        {"foreign", "PNG\x1a\n" + six, scores_text::damaged, {}, "line 1: not \"zarpel-scores 1\""},
        {"another magic",
         "zarpel-recording 1\n" + six,
         scores_text::damaged,
         {},
         "line 1: not \"zarpel-scores 1\""},
        {"format 0",
         "zarpel-scores 0\n" + six,
         scores_text::damaged,
         {},
         "line 1: not \"zarpel-scores 1\""},
        {"format not a number",
         "zarpel-scores x\n" + six,
         scores_text::damaged,
         {},
         "line 1: not \"zarpel-scores 1\""},
        {"a later format",
         "zarpel-scores 2\nwhatever it holds\n",
         scores_text::newer,
         {},
         "format 2"},
        {"five scores",
         "zarpel-scores 1\n5\n4\n3\n2\n1\n",
         scores_text::damaged,
         {},
         "5 scores, not six"},
        {"seven scores",
         "zarpel-scores 1\n" + six + "0\n",
         scores_text::damaged,
         {},
         "line 8: more than six scores"},
        {"beyond 16 bits",
         "zarpel-scores 1\n65536\n4\n3\n2\n1\n0\n",
         scores_text::damaged,
         {},
         "line 2: not a score of 0 to 65535"},
        {"negative",
         "zarpel-scores 1\n-1\n4\n3\n2\n1\n0\n",
         scores_text::damaged,
         {},
         "line 2: not a score of 0 to 65535"},
        {"cut short in a number's place",
         "zarpel-scores 1\n6\n5\n4\n3\n2\n1 \n",
         scores_text::damaged,
         {},
         "line 7: not a score of 0 to 65535"},
        {"a NUL in it",
         std::string("zarpel-scores 1\n6\n5\n4") + '\0' + "\n3\n2\n1\n",
         scores_text::damaged,
         {},
         "line 4: not a score of 0 to 65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // out starts as all ones, so each case proves that parse_scores writes every entry: zeros
        // on any failure (the expected table is {} there), or the scores read on ok.
        score_table out = {1, 1, 1, 1, 1, 1};
        std::string why;
        EXPECT_EQ(parse_scores(c.text, out, why), c.result);
        EXPECT_EQ(out, c.table);
        // why must match exactly and stays empty on ok.
        EXPECT_EQ(why, c.why);
    }
}

// merge_scores(stored, since, now) takes the new scores as the multiset difference of now and
// since, zeros included, adds them to stored, and keeps the best six. In the fourth case, now
// {100,200,250,300,400,500} less since {0,100,200,300,400,500} leaves {250}. Adding that to
// {100,...,900} and dropping the lowest gives {200,250,300,400,500,900}. In the last case the
// difference is {700}, and stored, empty, counts as six zeros.
TEST(ScoreText, AMergeKeepsEveryNewScoreOfBothCopies) {
    struct merge_case {
        const char* what;
        score_table stored, since, now, merged;
    };
    const merge_case cases[] = {
        {"nothing stored, one new score", {}, {}, {0, 0, 0, 0, 0, 500}, {0, 0, 0, 0, 0, 500}},
        {"the other copy saved 500 since, this one adds 300",
         {0, 0, 0, 0, 0, 500},
         {},
         {0, 0, 0, 0, 0, 300},
         {0, 0, 0, 0, 300, 500}},
        {"both added the same score: two entries",
         {0, 0, 0, 0, 0, 100},
         {},
         {0, 0, 0, 0, 0, 100},
         {0, 0, 0, 0, 100, 100}},
        {"this copy's older scores are in the store already",
         {100, 200, 300, 400, 500, 900},
         {0, 100, 200, 300, 400, 500},
         {100, 200, 250, 300, 400, 500},
         {200, 250, 300, 400, 500, 900}},
        {"a score the others have pushed out stays out",
         {1000, 1100, 1200, 1300, 1400, 1500},
         {},
         {0, 0, 0, 0, 0, 50},
         {1000, 1100, 1200, 1300, 1400, 1500}},
        {"several saves that failed come in at once",
         {0, 0, 0, 0, 0, 0},
         {},
         {0, 0, 0, 70, 80, 90},
         {0, 0, 0, 70, 80, 90}},
        {"a tie with the lowest, dropping nothing new",
         {100, 200, 300, 400, 500, 600},
         {100, 200, 300, 400, 500, 600},
         {100, 200, 300, 400, 500, 600},
         {100, 200, 300, 400, 500, 600}},
        {"the store was emptied by hand: the table is rebuilt from this copy's news only",
         {},
         {100, 200, 300, 400, 500, 600},
         {200, 300, 400, 500, 600, 700},
         {0, 0, 0, 0, 0, 700}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Checked as a pure function of its three tables, with no storage involved.
        EXPECT_EQ(merge_scores(c.stored, c.since, c.now), c.merged);
    }
}

// The keeper over a storage in memory whose every answer a case sets.
struct memory_storage : score_storage {
    // Whether a table exists, and its text when it does.
    bool present = false;
    std::string text;
    // Each switch makes its operation fail with a fixed error text, which the expected warnings
    // quote.
    bool can_lock = true;
    bool can_read = true;
    bool can_write = true;
    bool can_move = true;
    // Every text set aside, in order, so a test can check that a move happened exactly once.
    std::vector<std::string> aside;
    int locks = 0;
    // Set only between lock and unlock. write and set_aside check it, so a keeper that skips the
    // lock fails the test.
    bool held = false;

    std::string where() const override { return "STORE"; }
    // A refused lock leaves held and locks untouched. A second lock without an unlock between
    // fails the test.
    bool lock(std::string& error) override {
        if (!can_lock) {
            error = "no lock";
            return false;
        }
        EXPECT_FALSE(held) << "locked twice";
        held = true;
        ++locks;
        return true;
    }
    void unlock() override { held = false; }
    // Reading does not check the lock. A missing table gives empty text and result::missing rather
    // than an error.
    result read(std::string& out, std::string& error) override {
        if (!can_read) {
            error = "no reading";
            return result::failed;
        }
        out = present ? text : "";
        return present ? result::read : result::missing;
    }
    // A refused write changes neither present nor text, so a test can see that nothing was saved.
    bool write(const std::string& out, std::string& error) override {
        EXPECT_TRUE(held) << "written without the lock";
        if (!can_write) {
            error = "disk full";
            return false;
        }
        present = true;
        text = out;
        return true;
    }
    // Moving clears present, so a later load finds nothing. The fixed name it reports appears in
    // the keeper's warning.
    bool set_aside(std::string& moved_to, std::string& error) override {
        EXPECT_TRUE(held) << "moved without the lock";
        if (!can_move) {
            error = "no moving";
            return false;
        }
        aside.push_back(text);
        present = false;
        moved_to = "STORE.aside";
        return true;
    }
};

// Members are built in declaration order, so storage and warnings exist before keeper, which holds
// a reference to the one and a callback into the other.
struct keeper_run {
    memory_storage storage;
    std::vector<std::string> warnings;
    score_keeper keeper{storage, [this](const std::string& w) { warnings.push_back(w); }};
};

TEST(ScoreKeeper, LoadsAndSavesThroughItsStorage) {
    keeper_run r;
    r.storage.present = true;
    r.storage.text = format_scores({10, 20, 30, 40, 50, 60});
    score_table given{};
    ASSERT_TRUE(r.keeper.load(given));
    EXPECT_EQ(given, (score_table{10, 20, 30, 40, 50, 60}));
    // Another copy saves 70 meanwhile; this one enters 45.
    r.storage.text = format_scores({20, 30, 40, 50, 60, 70});
    // Relative to the loaded {10,...,60}, the only new score is 45. Merged into {20,...,70} it
    // gives {30,40,45,50,60,70}, so the 70 from the other copy survives.
    r.keeper.changed(score_table{20, 30, 40, 45, 50, 60});
    EXPECT_EQ(r.storage.text, format_scores({30, 40, 45, 50, 60, 70}));
    // And then 65, which its last save already told of 45 beside.
    r.keeper.changed(score_table{30, 40, 45, 50, 60, 65});
    EXPECT_EQ(r.storage.text, format_scores({40, 45, 50, 60, 65, 70}));
    EXPECT_EQ(r.warnings, std::vector<std::string>{});
    // The lock is released after every save.
    EXPECT_FALSE(r.storage.held);
}

// A damaged table is not a reason to stop keeping scores. load returns true, hands out zeros, and
// sets the old text aside once, so a later save starts a fresh file.
TEST(ScoreKeeper, ADamagedTableIsSetAsideOnceAndTheGameStartsFromZeros) {
    keeper_run r;
    r.storage.present = true;
    r.storage.text = "<html>not scores</html>\n";
    score_table given = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(r.keeper.load(given));
    EXPECT_EQ(given, score_table{});
    EXPECT_EQ(r.storage.aside, std::vector<std::string>{"<html>not scores</html>\n"});
    EXPECT_EQ(r.warnings,
              std::vector<std::string>{"STORE is not a high-score table (line 1: not "
                                       "\"zarpel-scores 1\"); kept as STORE.aside, the table "
                                       "starts empty"});
    // Against the zeros it handed out, 120 is the only new score, and the store is empty after the
    // move.
    r.keeper.changed(score_table{0, 0, 0, 0, 0, 120});
    EXPECT_EQ(r.storage.text, format_scores({0, 0, 0, 0, 0, 120}));
    // The save adds no second warning.
    EXPECT_EQ(r.warnings.size(), 1u);
}

// In each of these states, touching the store could lose or overwrite something. load returns
// false, every later changed call writes nothing, and exactly one warning is given.
TEST(ScoreKeeper, WhatItMustNotTouchItLeavesAloneAllRun) {
    struct leave_case {
        const char* what;
        std::function<void(memory_storage&)> set;
        std::string warning;
    };
    const leave_case cases[] = {
        {"cannot be read", [](memory_storage& s) { s.can_read = false; },
         "cannot read STORE: no reading; the high scores are not kept this time"},
        {"of a later format", [](memory_storage& s) { s.text = "zarpel-scores 7\nnew things\n"; },
         "STORE is of a later version of the program (format 7); the high scores are not kept "
         "this time"},
        {"damaged and cannot be moved",
         [](memory_storage& s) {
             s.text = "junk";
             s.can_move = false;
         },
         "STORE is not a high-score table (line 1: not \"zarpel-scores 1\") and cannot be "
         "moved aside: no moving; the high scores are not kept this time"},
        {"damaged and no lock to move it under",
         [](memory_storage& s) {
             s.text = "junk";
             s.can_lock = false;
         },
         "STORE is not a high-score table (line 1: not \"zarpel-scores 1\") and cannot be "
         "moved aside: no lock; the high scores are not kept this time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        keeper_run r;
        r.storage.present = true;
        r.storage.text = format_scores({1, 2, 3, 4, 5, 6});
        // The case's change is applied after a valid table is stored. "cannot be read" therefore
        // keeps good text that still must not be replaced.
        c.set(r.storage);
        // Taken after the case's change, so the comparison is with exactly what the case left.
        const std::string before = r.storage.text;
        score_table given = {9, 9, 9, 9, 9, 9};
        // Even when load fails, given is set to zeros rather than left as the 9s.
        EXPECT_FALSE(r.keeper.load(given));
        EXPECT_EQ(given, score_table{});
        r.keeper.changed(score_table{0, 0, 0, 0, 0, 300});
        r.keeper.changed(score_table{0, 0, 0, 0, 300, 400});
        EXPECT_EQ(r.storage.text, before);
        EXPECT_TRUE(r.storage.aside.empty());
        EXPECT_EQ(r.warnings, std::vector<std::string>{c.warning});
    }
}

// Runs once with the lock refused and once with the write refused. Both paths must give the same
// single warning and recover the same way.
TEST(ScoreKeeper, AFailedSaveIsToldOnceAndItsScoresComeWithTheNextThatWorks) {
    for (const bool lock_fails : {false, true}) {
        SCOPED_TRACE(lock_fails ? "no lock" : "no writing");
        keeper_run r;
        score_table given{};
        // A missing store is not an error: load succeeds with zeros.
        ASSERT_TRUE(r.keeper.load(given));  // nothing stored yet: zeros
        (lock_fails ? r.storage.can_lock : r.storage.can_write) = false;
        // Two failed saves, and only the first is told.
        r.keeper.changed(score_table{0, 0, 0, 0, 0, 300});
        r.keeper.changed(score_table{0, 0, 0, 0, 300, 400});
        EXPECT_FALSE(r.storage.present);
        EXPECT_EQ(r.warnings,
                  std::vector<std::string>{std::string("cannot save the high scores in STORE: ") +
                                           (lock_fails ? "no lock" : "disk full")});
        r.storage.can_lock = r.storage.can_write = true;
        // The working save carries 300 and 400 from the failed saves as well as the new 500.
        r.keeper.changed(score_table{0, 0, 0, 300, 400, 500});
        EXPECT_EQ(r.storage.text, format_scores({0, 0, 0, 300, 400, 500}));
        EXPECT_EQ(r.warnings.size(), 1u);
    }
}

// The real file in a fresh folder.
class ScoreFile : public ::testing::Test {
  protected:
    fs::path root;
    fs::path folder;
    void SetUp() override {
        // The process id keeps concurrent runs apart. Removing first clears anything a crashed run
        // with the same id left behind.
        root = fs::temp_directory_path() / ("zarpel-scores-" + std::to_string(::getpid()));
        fs::remove_all(root);
        // Two levels down and not created here, so score_file must make the whole path itself.
        folder = root / "deep" / "zarpel";
    }
    void TearDown() override {
        // Restores the owner's rights that a test took away, so remove_all can delete the folders.
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add);
        if (fs::exists(folder))
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root);
    }
    // Reads the whole file as bytes. A missing file gives empty text.
    std::string read(const fs::path& p) const {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto& e : fs::directory_iterator(folder)) n.push_back(e.path().filename());
        // Sorted, so comparisons do not depend on directory order.
        std::sort(n.begin(), n.end());
        return n;
    }
};

TEST_F(ScoreFile, MakesItsFolderAndReplacesTheTableWhole) {
    score_file file(folder.string());
    std::vector<std::string> warnings;
    score_keeper keeper(file, [&](const std::string& w) { warnings.push_back(w); });
    score_table given = {7, 7, 7, 7, 7, 7};
    // A missing file loads as zeros and succeeds.
    ASSERT_TRUE(keeper.load(given));
    EXPECT_EQ(given, score_table{});
    keeper.changed(score_table{0, 0, 0, 0, 0, 1200});
    keeper.changed(score_table{0, 0, 0, 0, 900, 1200});
    EXPECT_EQ(read(folder / "scores"), format_scores({0, 0, 0, 0, 900, 1200}));
    // Nothing else is left behind: no temporary file, only the lock.
    EXPECT_EQ(names(), (std::vector<std::string>{"scores", "scores.lock"}));
    EXPECT_EQ(warnings, std::vector<std::string>{});
    EXPECT_EQ(file.where(), (folder / "scores").string());

    // A second file object and keeper over the same folder see what was saved, as a later run of
    // the program would.
    score_file again(folder.string());
    score_keeper next_run(again, [&](const std::string& w) { warnings.push_back(w); });
    ASSERT_TRUE(next_run.load(given));
    EXPECT_EQ(given, (score_table{0, 0, 0, 0, 900, 1200}));
}

TEST_F(ScoreFile, ADamagedFileIsKeptAsideUnderANameNeverUsedBefore) {
    fs::create_directories(folder);
    // A name already taken, so the damaged file must go to the next free number, .2, and .1 stays
    // untouched.
    std::ofstream(folder / "scores.damaged.1") << "an older casualty";
    // The third line, "thirteen", is the first one at fault.
    std::ofstream(folder / "scores") << "zarpel-scores 1\n12\nthirteen\n";
    score_file file(folder.string());
    std::vector<std::string> warnings;
    score_keeper keeper(file, [&](const std::string& w) { warnings.push_back(w); });
    score_table given = {7, 7, 7, 7, 7, 7};
    ASSERT_TRUE(keeper.load(given));
    EXPECT_EQ(given, score_table{});
    const fs::path aside = folder / "scores.damaged.2";
    EXPECT_EQ(warnings,
              std::vector<std::string>{(folder / "scores").string() +
                                       " is not a high-score table (line 3: not a score of 0 to "
                                       "65535); kept as " +
                                       aside.string() + ", the table starts empty"});
    EXPECT_EQ(read(folder / "scores.damaged.1"), "an older casualty");
    EXPECT_EQ(read(aside), "zarpel-scores 1\n12\nthirteen\n");
    // The damaged file is moved, not copied, so the next save creates a new one.
    EXPECT_FALSE(fs::exists(folder / "scores"));
    keeper.changed(score_table{0, 0, 0, 0, 0, 10});
    EXPECT_EQ(read(folder / "scores"), format_scores({0, 0, 0, 0, 0, 10}));
}

TEST_F(ScoreFile, ANamedPipeInItsPlaceIsNotWaitedOn) {
    fs::create_directories(folder);
    // Opening a FIFO to read blocks until a writer appears. load must reject it as not a regular
    // file instead of hanging.
    ASSERT_EQ(::mkfifo((folder / "scores").c_str(), 0600), 0);
    score_file file(folder.string());
    std::vector<std::string> warnings;
    score_keeper keeper(file, [&](const std::string& w) { warnings.push_back(w); });
    score_table given{};
    // A FIFO is not treated as damage: nothing is moved and the scores are not kept.
    EXPECT_FALSE(keeper.load(given));
    EXPECT_EQ(warnings, std::vector<std::string>{"cannot read " + (folder / "scores").string() +
                                                 ": not a regular file; the high scores are "
                                                 "not kept this time"});
}

// Runs body in a child process, as an ordinary user when the test runs as the superuser
// (whom permissions do not stop); what the body writes to its stream comes back.
std::string in_a_child(const std::function<void(std::ostream&)>& body, bool ordinary_user) {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        // Switches to user and group 65534 when running as root. The group is changed first
        // because after setuid a non-root process can no longer change its group. Exit code 3
        // means the switch failed.
        if (ordinary_user && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        std::ostringstream said;
        body(said);
        const std::string s = said.str();
        // Exit code 4 means the pipe took less than the whole text. _exit skips the atexit
        // handlers and the stdio buffers copied from the parent.
        const bool whole = ::write(out[1], s.data(), s.size()) == ssize_t(s.size());
        ::_exit(whole ? 0 : 4);
    }
    ::close(out[1]);
    // Reads until end of file. That comes only when the child exits, because the parent has
    // already closed its own write end.
    std::string got;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, std::size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A signal or a non-zero exit becomes a string that cannot match any expected output.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed: " + std::to_string(status);
    return got;
}

TEST_F(ScoreFile, AFolderThatCannotBeWrittenStillGivesItsTableAndKeepsIt) {
    fs::create_directories(folder);
    const std::string table = format_scores({10, 20, 30, 40, 50, 60});
    std::ofstream(folder / "scores") << table;
    // Gives everyone rights on the two outer folders so that user 65534 can reach the table.
    fs::permissions(root, fs::perms::all);  // so that the ordinary user reaches the folder
    fs::permissions(root / "deep", fs::perms::all);
    // Read and enter only, for everyone, so no one but root can create or rename anything in the
    // folder.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    const std::string said = in_a_child(
        [&](std::ostream& os) {
            score_file file(folder.string());
            score_keeper keeper(file,
                                [&](const std::string& w) { os << "warning: " << w << "\n"; });
            score_table given{};
            // The stream prints the bool as 1 or 0.
            os << "loaded " << keeper.load(given) << ":";
            for (auto s : given) os << " " << s;
            os << "\n";
            keeper.changed(score_table{20, 30, 40, 50, 60, 70});
            keeper.changed(score_table{30, 40, 50, 60, 70, 80});
        },
        true);
    // The table still loads. Two saves give a single warning carrying the system's text for the
    // refusal.
    EXPECT_EQ(said, "loaded 1: 10 20 30 40 50 60\nwarning: cannot save the high scores in " +
                        (folder / "scores").string() + ": Permission denied\n");
    // The table is left untouched, and no lock file could be created next to it.
    EXPECT_EQ(read(folder / "scores"), table);
    EXPECT_EQ(names(), std::vector<std::string>{"scores"});
}

TEST_F(ScoreFile, CopiesSavingAtOnceLoseNoScore) {
    // Every copy loads the same table, then all enter scores of their own at the same time,
    // each round's better than the last and the copies' interleaved: so the best six in the
    // end are the last round of every copy, which no copy had in its own table but its own.
    fs::create_directories(folder);
    std::ofstream(folder / "scores") << format_scores({1, 2, 3, 4, 5, 6});
    constexpr int COPIES = 6;
    constexpr int ROUNDS = 20;
    // The children wait on the read end. When every write end is closed, each child reads end of
    // file and all of them start at once. A byte instead would end that child with code 3.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> copies;
    for (int i = 0; i < COPIES; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(go[1]);
            score_file file(folder.string());
            bool warned = false;
            score_keeper keeper(file, [&](const std::string&) { warned = true; });
            score_table table{};
            // Exit code 2 if the table will not load.
            if (!keeper.load(table)) ::_exit(2);
            char byte = 0;
            if (::read(go[0], &byte, 1) != 0) ::_exit(3);  // the start: the pipe closing
            for (int round = 0; round < ROUNDS; ++round) {
                // As the game enters a score better than all: the lowest drops out.
                std::copy(table.begin() + 1, table.end(), table.begin());
                // In round r, copy i enters 10r+i+1. Each round's lowest score, 10r+1, beats the
                // previous round's highest, 10r−4. Round 19 gives 191 to 196.
                table[5] = static_cast<std::uint16_t>(10 * round + i + 1);
                keeper.changed(table);
            }
            ::_exit(warned ? 4 : 0);
        }
        copies.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (const pid_t pid : copies) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    score_table final{};
    std::string why;
    ASSERT_EQ(parse_scores(read(folder / "scores"), final, why), scores_text::ok) << why;
    // Each copy's own table ends with just its own last six rounds, for copy 0 {141,...,191}. Only
    // a merge of all copies yields 191 to 196.
    EXPECT_EQ(final, (score_table{191, 192, 193, 194, 195, 196}));
}

}  // namespace
}  // namespace zarpel::kept
