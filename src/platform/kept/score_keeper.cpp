/*
 * Keeps a run's high-score table in step with a score_storage, taking its lock around each read,
 * merge and write. load reads and parses the stored table and remembers it in since_. changed
 * reads the stored table again, merges it with since_ and the run's table, writes the result, and
 * makes the run's table the new since_. A table that cannot be read, comes from a later version or
 * cannot be moved aside makes the keeper give up, and after that both calls do nothing.
 */
#include "platform/kept/score_keeper.h"

#include <algorithm>
#include <utility>

namespace zarpel::kept {

namespace {

class held {
  public:
    // locked_ is declared after error_, so error_ already exists when lock writes into it.
    explicit held(score_storage& s) : storage_(s), locked_(storage_.lock(error_)) {}
    ~held() {
        if (locked_) storage_.unlock();
    }
    held(const held&) = delete;
    held& operator=(const held&) = delete;
    bool locked() const { return locked_; }
    const std::string& error() const { return error_; }

  private:
    score_storage& storage_;
    std::string error_;
    bool locked_ = false;
};

}  // namespace

score_keeper::score_keeper(score_storage& storage, std::function<void(const std::string&)> warn)
    : storage_(storage), warn_(std::move(warn)) {}

void score_keeper::give_up(const std::string& why) {
    given_up_ = true;
    warn_(why + "; the high scores are not kept this time");
}

bool score_keeper::stored(score_table& out, const std::string& unlocked) {
    out = {};
    std::string text, error;
    switch (storage_.read(text, error)) {
        case score_storage::result::missing:
            return true;
        case score_storage::result::failed:
            // Never written over: it may be a good table that only this run cannot read.
            give_up("cannot read " + storage_.where() + ": " + error);
            return false;
        case score_storage::result::read:
            break;
    }
    std::string why;
    switch (parse_scores(text, out, why)) {
        case scores_text::ok:
            return true;
        case scores_text::newer:
            give_up(storage_.where() + " is of a later version of the program (" + why + ")");
            return false;
        case scores_text::damaged:
            break;
    }
    std::string moved_to;
    // Without the lock a damaged table is not moved aside, and the lock's error is the one
    // reported.
    if (!unlocked.empty() || !storage_.set_aside(moved_to, error)) {
        give_up(storage_.where() + " is not a high-score table (" + why +
                ") and cannot be moved aside: " + (unlocked.empty() ? error : unlocked));
        return false;
    }
    warn_(storage_.where() + " is not a high-score table (" + why + "); kept as " + moved_to +
          ", the table starts empty");
    return true;
}

bool score_keeper::load(score_table& out) {
    out = {};
    if (given_up_) return false;
    // Without the lock (a folder that cannot be written) a good table is still read.
    const held lock(storage_);
    score_table table{};
    // An empty string tells stored that the lock is held.
    if (!stored(table, lock.locked() ? std::string() : lock.error())) return false;
    since_ = table;
    out = table;
    return true;
}

bool score_keeper::load(std::uint16_t (&out)[6]) {
    score_table table{};
    const bool given = load(table);
    // The zeroed table is copied out even when nothing was loaded.
    std::copy(table.begin(), table.end(), out);
    return given;
}

void score_keeper::changed(const std::uint16_t (&now)[6]) {
    score_table table{};
    std::copy(now, now + table.size(), table.begin());
    changed(table);
}

void score_keeper::changed(const score_table& now) {
    if (given_up_) return;
    std::string error;
    {
        const held lock(storage_);
        if (!lock.locked()) {
            error = lock.error();
        } else {
            score_table on_file{};
            // A failure here has already given up and warned; the lock is released on the way out.
            if (!stored(on_file, {})) return;
            if (storage_.write(format_scores(merge_scores(on_file, since_, now)), error)) {
                since_ = now;
                save_failed_ = false;
                return;
            }
        }
    }
    // Kept in since_'s difference: the next save that works still brings these scores.
    if (!save_failed_) warn_("cannot save the high scores in " + storage_.where() + ": " + error);
    // save_failed_ limits a run of failing saves to one warning until a save works again.
    save_failed_ = true;
}

}  // namespace zarpel::kept
