// The kept high-score table as text: its file format, read and written, and the merge that
// lets two copies of the program save into one table without losing a score. Pure
// functions, the same for every host and every kind of storage.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zarpel::kept {

// The six best scores in ascending order, as the program holds them.
using score_table = std::array<std::uint16_t, 6>;

inline constexpr int SCORES_FORMAT = 1;
inline constexpr std::string_view SCORES_MAGIC = "zarpel-scores";

// "zarpel-scores 1", then the six scores, best first, one a line.
std::string format_scores(const score_table& table);

enum class scores_text { ok, damaged, newer };
// Reads format_scores's text; blank lines, lines that begin with '#' and CR before LF are
// let by. ok: out holds the table, in ascending order. damaged: not such a text (why says
// what is wrong, out is zeros). newer: a later format, which this program must not touch.
scores_text parse_scores(std::string_view text, score_table& out, std::string& why);

// The table a save leaves: the stored table with every score that `now` holds beyond
// `since` (the program's table when it last loaded or saved; a score counts as often as it
// appears), the best six of them. So two copies that loaded the same table and each added
// a score both keep theirs.
score_table merge_scores(const score_table& stored, const score_table& since,
                         const score_table& now);

}  // namespace zarpel::kept
