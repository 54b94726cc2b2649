/*
 * Converts a maze level record to and from a line-based text form and back. parse_level feeds the
 * text line by line to a one-shot parser that fills a zeroed record and collects every error with
 * its line number rather than stopping at the first. format_level goes the other way and returns
 * an empty string, with a reason, for any record the text could not show. The other functions name
 * the per-level files, spot other files shaped like level names, measure a name in the status-line
 * font, and escape text for a terminal.
 */
#include "level_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/font.h"
#include "screens/screens.h"

namespace zarpel::mazetool {

namespace {

using mazefile::NAME_MAX_LENGTH;
using mazefile::NAME_OFFSET;
using mazefile::NAME_SIZE;
using mazefile::PLAY_COLS;
using mazefile::ROWS;
using mazefile::START_COL_OFFSET;
using mazefile::START_DIR_OFFSET;
using mazefile::START_ROW_OFFSET;

// Index i stands for direction code i + 1 in the record: take_start writes the found index plus
// one and format_level reads dir_words[start_dir - 1].
constexpr std::string_view dir_words[] = {"up", "right", "down", "left"};

// Every legend line starts with ';', so parsing a formatted level skips the legend.
constexpr std::string_view header =
    "; Cells: # wall  . empty  T transporter  o food  O mega food\n"
    ";        > downstairs  < upstairs  x TNT  + extra time\n"
    "; start: column (0 to 38 from the left), row (0 to 22 from the top), direction\n"
    ";        (up, right, down or left)\n";

// Only spaces and tabs are stripped; run removes a trailing '\r' before this is reached.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Where char is signed, bytes of 128 and up are negative here and fail as well.
bool typeable(char ch) {
    return ch >= 32 && ch <= 126;
}

std::uint8_t& cell(record& r, int col, int row) {
    return r[mazefile::CELLS_OFFSET + mazefile::grid_index(col, row)];
}

// The whole word must be consumed, so "12x" fails; from_chars also reports overflow as an error,
// and it takes a leading '-', which the range check in take_start then rejects.
bool parse_number(std::string_view word, int& out) {
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
    return ec == std::errc() && end == word.data() + word.size();
}

// The views point into s, so they are valid only while the caller's text lives.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    while (true) {
        s = trim(s);
        if (s.empty()) return out;
        std::size_t n = s.find_first_of(" \t");
        out.push_back(s.substr(0, n));
        if (n == std::string_view::npos) return out;
        s.remove_prefix(n);
    }
}

// Meant for a single run: run moves out_ away and never resets the flags or the row count.
class parser {
  public:
    parsed_level run(std::string_view text) {
        if (text.starts_with("\xEF\xBB\xBF")) {
            // Some editors put one in front of UTF-8 text; named once, not as a bad row.
            error(1,
                  "the file starts with a byte-order mark (EF BB BF); save it as plain text "
                  "without one");
            text.remove_prefix(3);
        }
        // Line numbers start at 1; a final newline adds no empty extra line because the loop stops
        // once text is empty.
        int line_no = 0;
        while (!text.empty()) {
            std::size_t nl = text.find('\n');
            std::string_view line = text.substr(0, nl);
            text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
            ++line_no;
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);  // edited on DOS or Windows
            take(line, line_no);
        }
        if (!have_name_) error(0, "the level has no name: line");
        if (!have_start_) error(0, "the level has no start: line");
        if (rows_ < ROWS)
            error(0, "the grid has " + std::to_string(rows_) + " rows; it needs " +
                         std::to_string(ROWS));
        // plain is filled as far as the text allowed even when errors is not empty, so callers
        // must check errors first.
        return std::move(out_);
    }

  private:
    // plain starts all zero, so cells never set stay code 0 ('.') and unused name bytes stay zero.
    parsed_level out_;
    bool have_name_ = false;
    bool have_start_ = false;
    int rows_ = 0;

    void error(int line, std::string reason) { out_.errors.push_back({line, std::move(reason)}); }

    void take(std::string_view line, int n) {
        if (line.find('\0') != std::string_view::npos)
            return error(n, "a NUL byte: a level is plain text");
        // Only a ';' in the first column marks a comment; an indented ';' line is taken as a grid
        // row.
        if (trim(line).empty() || line.front() == ';') return;
        std::size_t colon = line.find(':');  // never a cell character
        if (colon != std::string_view::npos) {
            std::string_view key = trim(line.substr(0, colon));
            std::string_view value = trim(line.substr(colon + 1));
            if (key == "name") {
                take_name(value, n);
            } else if (key == "start") {
                take_start(value, n);
            } else {
                error(n,
                      "unknown field '" + std::string(key) + "'; the fields are name: and start:");
            }
            return;
        }
        take_row(line, n);
    }

    // have_name_ is set before the checks, so a rejected first name still makes a later name: line
    // a duplicate and suppresses the no-name error.
    void take_name(std::string_view value, int n) {
        if (have_name_) return error(n, "a second name: line");
        have_name_ = true;
        if (value.empty()) return error(n, "the name is empty");
        if (value.size() > std::size_t(NAME_MAX_LENGTH))
            return error(n, "the name has " + std::to_string(value.size()) +
                                " characters; at most " + std::to_string(NAME_MAX_LENGTH) + " fit");
        if (!std::all_of(value.begin(), value.end(), typeable))
            return error(n, "the name holds a character other than plain ASCII");
        // No terminator is written; the bytes after the name stay zero from out_'s initialisation.
        std::copy(value.begin(), value.end(), out_.plain.begin() + NAME_OFFSET);
    }

    void take_start(std::string_view value, int n) {
        if (have_start_) return error(n, "a second start: line");
        have_start_ = true;
        auto w = words(value);
        int col = 0, row = 0;
        if (w.size() != 3 || !parse_number(w[0], col) || !parse_number(w[1], row))
            return error(
                n, "start: takes a column, a row and a direction, as in 'start: 19 11 right'");
        if (col < 0 || col >= PLAY_COLS || row < 0 || row >= ROWS)
            return error(n, "the start cell (" + std::to_string(col) + ", " + std::to_string(row) +
                                ") is off the playfield");
        auto d = std::find(std::begin(dir_words), std::end(dir_words), w[2]);
        if (d == std::end(dir_words))
            return error(
                n, "unknown direction '" + std::string(w[2]) + "'; use up, right, down or left");
        out_.plain[START_COL_OFFSET] = std::uint8_t(col);
        out_.plain[START_ROW_OFFSET] = std::uint8_t(row);
        // "right" is index 1 in dir_words and is stored as code 2.
        out_.plain[START_DIR_OFFSET] = std::uint8_t(d - std::begin(dir_words) + 1);
    }

    // Rows past ROWS are dropped; only the first is reported, because the increment makes later
    // extra rows fail the next check silently.
    void take_row(std::string_view line, int n) {
        if (rows_ == ROWS) {
            ++rows_;  // report the first extra row only
            return error(n, "the grid has more than " + std::to_string(ROWS) + " rows");
        }
        if (rows_ > ROWS) return;
        int row = rows_++;
        // A row of the wrong length is reported but still counted, and as many of its cells as fit
        // are filled.
        if (line.size() != std::size_t(PLAY_COLS))
            error(n, "grid row " + std::to_string(row) + " has " + std::to_string(line.size()) +
                         " characters; it needs " + std::to_string(PLAY_COLS));
        for (std::size_t col = 0; col < line.size() && col < std::size_t(PLAY_COLS); ++col) {
            // The position in cell_chars is the code: '#' gives 1, '+' gives 8.
            std::size_t code = cell_chars.find(line[col]);
            if (code == std::string_view::npos) {
                std::string shown =
                    typeable(line[col]) ? std::string(1, line[col]) : "a control character";
                error(n, "cell (" + std::to_string(col) + ", " + std::to_string(row) + "): '" +
                             shown + "' is not one of " + std::string(cell_chars));
                continue;
            }
            cell(out_.plain, int(col), row) = std::uint8_t(code);
        }
    }
};

}  // namespace

parsed_level parse_level(std::string_view text) {
    return parser().run(text);
}

// refuse sets why only when the caller passed one, and always yields the empty string.
std::string format_level(const record& plain, int level, std::string* why) {
    auto refuse = [&](std::string reason) {
        if (why != nullptr) *why = std::move(reason);
        return std::string();
    };
    const char* name = reinterpret_cast<const char*>(plain.data() + NAME_OFFSET);
    // The name ends at the first zero within NAME_SIZE bytes; if there is none, the view spans the
    // whole field and is refused below.
    std::string_view name_view(name, std::find(name, name + NAME_SIZE, '\0') - name);
    if (name_view.size() == std::size_t(NAME_SIZE))
        return refuse("the level name does not end within its " + std::to_string(NAME_SIZE) +
                      " bytes");
    // Leading or trailing blanks are refused because parse_level trims the value, so the name
    // would come back changed.
    if (!std::all_of(name_view.begin(), name_view.end(), typeable) || trim(name_view) != name_view)
        return refuse("the level name holds characters that cannot be typed");
    const int start_col = plain[START_COL_OFFSET], start_row = plain[START_ROW_OFFSET],
              start_dir = plain[START_DIR_OFFSET];
    if (start_dir < 1 || start_dir > 4)
        return refuse("start direction " + std::to_string(start_dir) + " is not 1 to 4");
    // The bytes are unsigned, so only the upper bounds need checking.
    if (start_col >= PLAY_COLS || start_row >= ROWS)
        return refuse("the start cell (" + std::to_string(start_col) + ", " +
                      std::to_string(start_row) + ") is off the playfield");

    // level is 0-based: level 0 is written as "level 1 of".
    std::string text = "; Zarpel maze, level " + std::to_string(level + 1) + " of " +
                       std::to_string(mazefile::LEVELS) + ".\n";
    text += header;
    text += "name: " + std::string(name_view) + "\n";
    text += "start: " + std::to_string(start_col) + " " + std::to_string(start_row) + " " +
            std::string(dir_words[start_dir - 1]) + "\n\n";
    // Only PLAY_COLS columns are written per row; the record's column 39 is not shown.
    for (int row = 0; row < ROWS; ++row) {
        for (int col = 0; col < PLAY_COLS; ++col) {
            std::uint8_t code = plain[mazefile::CELLS_OFFSET + mazefile::grid_index(col, row)];
            if (code >= cell_chars.size())
                return refuse("cell (" + std::to_string(col) + ", " + std::to_string(row) +
                              ") holds code " + std::to_string(code) + ", which has no character");
            text += cell_chars[code];
        }
        text += '\n';
    }
    return text;
}

std::string level_file_name(int level) {
    std::string n = std::to_string(level + 1);
    // Pads to two digits: level 0 gives "level01.txt", level 99 gives "level100.txt".
    return "level" + std::string(n.size() < 2 ? "0" : "") + n + ".txt";
}

bool looks_like_an_extra_level(std::string_view file_name) {
    std::string lower(file_name);
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    // The shape is tested on the lower-cased copy, but the own names below are compared against
    // file_name exactly, so "Level01.TXT" counts as an extra level.
    if (!lower.starts_with("level") || !lower.ends_with(".txt")) return false;
    // Drops the five letters of "level" and the four of ".txt"; "level.txt" leaves no digits and
    // is refused.
    const std::string_view digits = std::string_view(lower).substr(5, lower.size() - 9);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return false;
    for (int level = 0; level < mazefile::LEVELS; ++level)
        if (file_name == level_file_name(level)) return false;
    return true;
}

int name_width(std::string_view name) {
    int width = 0;
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        // Characters outside the font's range add no width.
        if (c >= fontdata::FIRST_CHAR && c <= fontdata::LAST_CHAR)
            width += fontdata::small_stroked.glyphs[c - fontdata::FIRST_CHAR].advance;
    }
    return width;
}

bool name_fits_status_line(std::string_view name) {
    return STATUS_NAME_X + name_width(name) <= STATUS_NAME_END_X;
}

std::string shown(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    auto escape = [&](unsigned char c) {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // ASCII controls and DEL are escaped; other ASCII bytes pass unchanged.
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F)
                escape(c);
            else
                out += char(c);
            ++i;
            continue;
        }
        // A whole UTF-8 sequence passes, unless it encodes a C1 control (U+0080 to U+009F).
        const std::size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        bool whole = len != 0 && c < 0xF5 && i + len <= text.size();
        for (std::size_t k = 1; whole && k < len; ++k)
            whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        // C2 followed by 80 to 9F encodes U+0080 to U+009F.
        if (whole && len == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            whole = false;
        // Only the lead byte is escaped here; each following continuation byte then has length 0
        // and is escaped on its own pass.
        if (!whole) {
            escape(c);
            ++i;
            continue;
        }
        out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

}  // namespace zarpel::mazetool
