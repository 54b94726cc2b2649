/*
 * Turns a score table into text and back, and merges two copies' tables. format_scores writes a
 * header line, then the scores best first; parse_scores reads that text, skipping blank and '#'
 * lines, and returns the table sorted ascending so that it matches score_table's order.
 * merge_scores works on whole six-score tables and does not rely on the order it is given: it
 * sorts its own copies and then writes the result ascending.
 */
#include "platform/kept/score_text.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

namespace zarpel::kept {

namespace {

// Digits only, at most 65535.
bool read_number(std::string_view s, std::uint32_t limit, std::uint32_t& out) {
    // The limit of ten digits keeps v from overflowing: the largest ten-digit value, 9999999999,
    // fits easily in 64 bits, so the comparison with limit is made on an exact number.
    if (s.empty() || s.size() > 10) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + std::uint64_t(c - '0');
    }
    if (v > limit) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace

std::string format_scores(const score_table& table) {
    std::string text = std::string(SCORES_MAGIC) + " " + std::to_string(SCORES_FORMAT) + "\n";
    for (auto it = table.rbegin(); it != table.rend(); ++it) text += std::to_string(*it) + "\n";
    return text;
}

scores_text parse_scores(std::string_view text, score_table& out, std::string& why) {
    // Cleared first, so that out holds zeros on every damaged or newer return.
    out = {};
    score_table read{};
    std::size_t count = 0;
    bool header = false;
    int number = 0;
    auto damaged = [&](const std::string& what) {
        why = what;
        return scores_text::damaged;
    };
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // number counts every line, blank and '#' lines included, so a message names the line as
        // an editor would show it.
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        const std::string at = "line " + std::to_string(number) + ": ";
        if (!header) {
            std::uint32_t format = 0;
            // The header must be the magic text, one space, then a whole number from 1 to 999999;
            // a format of 0 counts as damaged rather than older.
            if (line.substr(0, SCORES_MAGIC.size() + 1) != std::string(SCORES_MAGIC) + " " ||
                !read_number(line.substr(SCORES_MAGIC.size() + 1), 999'999, format) || format == 0)
                return damaged(at + "not \"" + std::string(SCORES_MAGIC) + " " +
                               std::to_string(SCORES_FORMAT) + "\"");
            if (format > SCORES_FORMAT) {
                why = "format " + std::to_string(format);
                return scores_text::newer;
            }
            header = true;
            continue;
        }
        std::uint32_t score = 0;
        if (!read_number(line, 65'535, score)) return damaged(at + "not a score of 0 to 65535");
        // A seventh score is damage, not something to ignore.
        if (count == read.size()) return damaged(at + "more than six scores");
        read[count++] = static_cast<std::uint16_t>(score);
    }
    if (!header) return damaged("empty");
    if (count < read.size()) return damaged(std::to_string(count) + " scores, not six");
    std::sort(read.begin(), read.end());
    out = read;
    why.clear();
    return scores_text::ok;
}

// Worked example: stored {0,0,0,10,20,30}, since {0,0,0,0,10,20}, now {0,0,0,10,20,25}. Removing
// since from now one for one leaves {25}. Adding that to stored gives seven scores; sorting them
// best first gives 30,25,20,10,0,0,0, and the best six, written back ascending, are
// {0,0,10,20,25,30}.
score_table merge_scores(const score_table& stored, const score_table& since,
                         const score_table& now) {
    score_table a = since, b = now;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::vector<std::uint16_t> all(stored.begin(), stored.end());
    // The scores of b that a does not match one for one.
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(all));
    // all always has at least six entries, because it starts with the six stored scores, so the
    // loop below never reads past its end.
    std::sort(all.begin(), all.end(), std::greater<>());
    score_table merged{};
    for (std::size_t i = 0; i < merged.size(); ++i) merged[merged.size() - 1 - i] = all[i];
    return merged;
}

}  // namespace zarpel::kept
