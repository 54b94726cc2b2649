// The high scores kept in the browser's local storage: the keeper over a storage of our own
// that holds items by key and can refuse to read or to write, as a browser does when the
// player turned storage off or the quota is full.
#include "platform/hosts/web/local_scores.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/kept/score_text.h"

namespace zarpel::host::web {
namespace {

using kept::score_keeper;
using kept::score_table;

// Stands in for the browser's storage: items live in a map, and reads_fail or writes_fail make
// calls fail with the messages a browser gives, which the tests then look for in the keeper's
// warnings.
class fake_storage final : public local_storage {
  public:
    std::map<std::string, std::string> items;
    bool reads_fail = false;
    bool writes_fail = false;
    // Counts only successful set calls, and remove is not counted, so a test can tell that loading
    // or a refused run wrote nothing.
    int writes = 0;

    found get(const std::string& key, std::string& value, std::string& error) override {
        if (reads_fail) {
            error = "The operation is insecure.";
            // A refused read leaves value untouched and reports failed, which is distinct from no,
            // meaning the key is simply absent.
            return found::failed;
        }
        const auto it = items.find(key);
        if (it == items.end()) return found::no;
        value = it->second;
        return found::yes;
    }
    bool set(const std::string& key, const std::string& value, std::string& error) override {
        if (writes_fail) {
            error = "The quota has been exceeded.";
            return false;
        }
        ++writes;
        items[key] = value;
        return true;
    }
    // writes_fail also blocks removal, so a damaged item can be neither copied aside nor deleted.
    bool remove(const std::string& key, std::string& error) override {
        if (writes_fail) {
            error = "The quota has been exceeded.";
            return false;
        }
        items.erase(key);
        return true;
    }
};

// One run of the program in a tab: its keeper over the browser's storage, its warnings.
struct tab {
    // Members are built in declaration order, so scores and warnings exist before keeper takes a
    // reference to scores and a callback that appends to warnings.
    explicit tab(fake_storage& s)
        : scores(s), keeper(scores, [this](const std::string& w) { warnings.push_back(w); }) {}
    local_scores scores;
    std::vector<std::string> warnings;
    score_keeper keeper;
};

TEST(LocalScores, ATableSavedInOneRunIsThereInTheNext) {
    fake_storage storage;
    {
        tab first(storage);
        score_table table{1, 2, 3, 4, 5, 6};
        // The table starts non-zero, so the check below proves that load clears it when nothing is
        // kept.
        ASSERT_TRUE(first.keeper.load(table));
        EXPECT_EQ(table, score_table{}) << "nothing kept yet: the table starts empty";
        EXPECT_EQ(storage.writes, 0) << "loading writes nothing";
        table = {0, 0, 0, 0, 0, 1'200};
        first.keeper.changed(table);
        EXPECT_TRUE(first.warnings.empty());
    }
    ASSERT_EQ(storage.items.size(), 1u);
    EXPECT_EQ(storage.items.at(local_scores::KEY), kept::format_scores({0, 0, 0, 0, 0, 1'200}));
    tab second(storage);
    score_table table{};
    ASSERT_TRUE(second.keeper.load(table));
    EXPECT_EQ(table, (score_table{0, 0, 0, 0, 0, 1'200}));
}

TEST(LocalScores, TwoTabsThatLoadedTheSameTableBothKeepTheirScores) {
    fake_storage storage;
    storage.items[local_scores::KEY] = kept::format_scores({0, 0, 0, 0, 100, 900});
    tab a(storage);
    tab b(storage);
    score_table in_a{};
    score_table in_b{};
    ASSERT_TRUE(a.keeper.load(in_a));
    ASSERT_TRUE(b.keeper.load(in_b));
    a.keeper.changed(score_table{0, 0, 0, 100, 500, 900});
    b.keeper.changed(score_table{0, 0, 0, 100, 300, 900});
    // And a's next score after b's save.
    a.keeper.changed(score_table{0, 0, 100, 500, 700, 900});
    // The expected table holds b's 300 beside a's 500 and 700, so a's last save did not overwrite
    // what b had stored.
    score_table stored{};
    std::string why;
    ASSERT_EQ(kept::parse_scores(storage.items.at(local_scores::KEY), stored, why),
              kept::scores_text::ok);
    EXPECT_EQ(stored, (score_table{0, 100, 300, 500, 700, 900}));
}

TEST(LocalScores, ADamagedItemIsSetAsideUnderTheFirstFreeNameAndTheTableStartsEmpty) {
    struct damaged_case {
        const char* what;
        std::vector<std::string> taken;  // names already set aside
        const char* moved_to;
    };
    // The chosen name is the lowest free damaged.N counting from 1: with 1 and 2 taken it is 3,
    // and with only 2 taken the gap at 1 is used.
    const damaged_case cases[] = {
        {"the first", {}, "zarpel.scores.damaged.1"},
        {"after two others",
         {"zarpel.scores.damaged.1", "zarpel.scores.damaged.2"},
         "zarpel.scores.damaged.3"},
        {"in a gap", {"zarpel.scores.damaged.2"}, "zarpel.scores.damaged.1"},
    };
    for (const damaged_case& c : cases) {
        SCOPED_TRACE(c.what);
        fake_storage storage;
        // This text is expected to fail parsing as a table.
        storage.items[local_scores::KEY] = "not a table\n";
        for (const std::string& name : c.taken) storage.items[name] = "older " + name;
        tab t(storage);
        score_table table{7, 7, 7, 7, 7, 7};
        ASSERT_TRUE(t.keeper.load(table));
        EXPECT_EQ(table, score_table{});
        // The damaged text is moved, not copied: after load the main key is gone.
        EXPECT_EQ(storage.items.count(local_scores::KEY), 0u);
        ASSERT_EQ(storage.items.count(c.moved_to), 1u);
        EXPECT_EQ(storage.items.at(c.moved_to), "not a table\n");
        // Names already set aside keep their contents, so the move never overwrites one.
        for (const std::string& name : c.taken) EXPECT_EQ(storage.items.at(name), "older " + name);
        ASSERT_EQ(t.warnings.size(), 1u);
        EXPECT_NE(t.warnings[0].find(std::string("kept as ") + c.moved_to), std::string::npos)
            << t.warnings[0];
        EXPECT_NE(t.warnings[0].find("this browser's storage (zarpel.scores)"), std::string::npos);
        // The next save starts a fresh table.
        t.keeper.changed(score_table{0, 0, 0, 0, 0, 40});
        EXPECT_EQ(storage.items.at(local_scores::KEY), kept::format_scores({0, 0, 0, 0, 0, 40}));
    }
}

TEST(LocalScores, AStorageThatRefusesIsToldAndWhatItHoldsIsLeftAlone) {
    const std::string good = kept::format_scores({0, 0, 0, 0, 0, 800});
    {
        SCOPED_TRACE("storage turned off: nothing is read or written this run");
        fake_storage storage;
        storage.items[local_scores::KEY] = good;
        storage.reads_fail = true;
        tab t(storage);
        score_table table{};
        // load returns false when the read is refused; restoring reads afterwards does not let
        // this run write, as the zero write count shows.
        EXPECT_FALSE(t.keeper.load(table));
        storage.reads_fail = false;
        t.keeper.changed(score_table{0, 0, 0, 0, 0, 900});
        EXPECT_EQ(storage.writes, 0);
        EXPECT_EQ(storage.items.at(local_scores::KEY), good);
        ASSERT_EQ(t.warnings.size(), 1u);
        EXPECT_NE(t.warnings[0].find("cannot read this browser's storage (zarpel.scores): "
                                     "The operation is insecure."),
                  std::string::npos)
            << t.warnings[0];
    }
    {
        SCOPED_TRACE("a full quota: told once, the score saved when there is room again");
        fake_storage storage;
        storage.items[local_scores::KEY] = good;
        tab t(storage);
        score_table table{};
        ASSERT_TRUE(t.keeper.load(table));
        storage.writes_fail = true;
        // Two failing saves give one warning between them, and storage keeps the old item.
        t.keeper.changed(score_table{0, 0, 0, 0, 300, 800});
        t.keeper.changed(score_table{0, 0, 0, 300, 400, 800});
        EXPECT_EQ(storage.items.at(local_scores::KEY), good);
        ASSERT_EQ(t.warnings.size(), 1u);
        EXPECT_NE(t.warnings[0].find("The quota has been exceeded."), std::string::npos);
        storage.writes_fail = false;
        // Once writes work again, the next change is saved, and it is the table passed in.
        t.keeper.changed(score_table{0, 0, 300, 400, 500, 800});
        EXPECT_EQ(storage.items.at(local_scores::KEY),
                  kept::format_scores({0, 0, 300, 400, 500, 800}));
    }
    {
        SCOPED_TRACE("a damaged item that cannot be moved stays where it is");
        fake_storage storage;
        storage.items[local_scores::KEY] = "damaged";
        // Writes fail before load, so setting the damaged item aside fails and load returns false.
        storage.writes_fail = true;
        tab t(storage);
        score_table table{};
        EXPECT_FALSE(t.keeper.load(table));
        storage.writes_fail = false;
        // Even with writes restored, this run leaves the damaged item in place and adds nothing.
        t.keeper.changed(score_table{0, 0, 0, 0, 0, 50});
        EXPECT_EQ(storage.items.size(), 1u);
        EXPECT_EQ(storage.items.at(local_scores::KEY), "damaged");
    }
}

}  // namespace
}  // namespace zarpel::host::web
