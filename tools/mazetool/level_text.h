// Levels as text: one file per level that a person can read and draw in any editor.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/maze_format.h"

namespace zarpel::mazetool {

using record = std::array<std::uint8_t, mazefile::RECORD_SIZE>;

// The character of each cell code 0 to 8.
inline constexpr std::string_view cell_chars = ".#ToO><x+";

struct text_error {
    int line;  // 1-based; 0 when the text as a whole is concerned
    std::string reason;
};

struct parsed_level {
    record plain{};  // descrambled; column 39 zeros, the name padded with zeros
    std::vector<text_error> errors;
};

parsed_level parse_level(std::string_view text);

// The text of one level record. Empty, with the reason in why, if the record holds
// something that the text cannot show (a cell code above 8, a name without its end or
// with characters that cannot be typed, a start direction other than 1 to 4).
std::string format_level(const record& plain, int level, std::string* why = nullptr);

// "level01.txt" to "level11.txt" for levels 0 to 10.
std::string level_file_name(int level);

// Whether a file name looks like a level's ("level" and digits, ".txt", in any case)
// without being one of the eleven.
bool looks_like_an_extra_level(std::string_view file_name);

// The width in pixels of a name in the status line's font (the small stroked font at its
// design size), and whether it ends clear of the lives symbols.
int name_width(std::string_view name);
bool name_fits_status_line(std::string_view name);

// Text for a terminal: control characters, and bytes that are not UTF-8, as \xNN.
std::string shown(std::string_view text);

}  // namespace zarpel::mazetool
