#include "level_text.h"

#include <algorithm>
#include <charconv>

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

constexpr std::string_view dir_words[] = {"up", "right", "down", "left"};

constexpr std::string_view header =
    "; Cells: # wall  . empty  T transporter  o food  O mega food\n"
    ";        > downstairs  < upstairs  x TNT  + extra time\n"
    "; start: column (0 to 38 from the left), row (0 to 22 from the top), direction\n"
    ";        (up, right, down or left)\n";

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool typeable(char ch) {
    return ch >= 32 && ch <= 126;
}

std::uint8_t& cell(record& r, int col, int row) {
    return r[mazefile::CELLS_OFFSET + mazefile::grid_index(col, row)];
}

bool parse_number(std::string_view word, int& out) {
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
    return ec == std::errc() && end == word.data() + word.size();
}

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

class parser {
  public:
    parsed_level run(std::string_view text) {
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
        return std::move(out_);
    }

  private:
    parsed_level out_;
    bool have_name_ = false;
    bool have_start_ = false;
    int rows_ = 0;

    void error(int line, std::string reason) { out_.errors.push_back({line, std::move(reason)}); }

    void take(std::string_view line, int n) {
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

    void take_name(std::string_view value, int n) {
        if (have_name_) return error(n, "a second name: line");
        have_name_ = true;
        if (value.empty()) return error(n, "the name is empty");
        if (value.size() > std::size_t(NAME_MAX_LENGTH))
            return error(n, "the name has " + std::to_string(value.size()) +
                                " characters; at most " + std::to_string(NAME_MAX_LENGTH) + " fit");
        if (!std::all_of(value.begin(), value.end(), typeable))
            return error(n, "the name holds a character other than plain ASCII");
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
        out_.plain[START_DIR_OFFSET] = std::uint8_t(d - std::begin(dir_words) + 1);
    }

    void take_row(std::string_view line, int n) {
        if (rows_ == ROWS) {
            ++rows_;  // report the first extra row only
            return error(n, "the grid has more than " + std::to_string(ROWS) + " rows");
        }
        if (rows_ > ROWS) return;
        int row = rows_++;
        if (line.size() != std::size_t(PLAY_COLS))
            error(n, "grid row " + std::to_string(row) + " has " + std::to_string(line.size()) +
                         " characters; it needs " + std::to_string(PLAY_COLS));
        for (std::size_t col = 0; col < line.size() && col < std::size_t(PLAY_COLS); ++col) {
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

std::string format_level(const record& plain, int level, std::string* why) {
    auto refuse = [&](std::string reason) {
        if (why != nullptr) *why = std::move(reason);
        return std::string();
    };
    const char* name = reinterpret_cast<const char*>(plain.data() + NAME_OFFSET);
    std::string_view name_view(name, std::find(name, name + NAME_SIZE, '\0') - name);
    if (name_view.size() == std::size_t(NAME_SIZE))
        return refuse("the level name does not end within its " + std::to_string(NAME_SIZE) +
                      " bytes");
    if (!std::all_of(name_view.begin(), name_view.end(), typeable) || trim(name_view) != name_view)
        return refuse("the level name holds characters that cannot be typed");
    const int start_col = plain[START_COL_OFFSET], start_row = plain[START_ROW_OFFSET],
              start_dir = plain[START_DIR_OFFSET];
    if (start_dir < 1 || start_dir > 4)
        return refuse("start direction " + std::to_string(start_dir) + " is not 1 to 4");
    if (start_col >= PLAY_COLS || start_row >= ROWS)
        return refuse("the start cell (" + std::to_string(start_col) + ", " +
                      std::to_string(start_row) + ") is off the playfield");

    std::string text = "; Zarpel maze, level " + std::to_string(level + 1) + " of " +
                       std::to_string(mazefile::LEVELS) + ".\n";
    text += header;
    text += "name: " + std::string(name_view) + "\n";
    text += "start: " + std::to_string(start_col) + " " + std::to_string(start_row) + " " +
            std::string(dir_words[start_dir - 1]) + "\n\n";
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
    return "level" + std::string(n.size() < 2 ? "0" : "") + n + ".txt";
}

}  // namespace zarpel::mazetool
