/*
 * Reads and writes the line-based text form of a recording declared in recording.h. parse walks
 * the text with a line reader: the magic and format line, then header lines in a fixed order
 * (program, maze, any number of arg lines, clock, calendar, utc, display, adapter), then body
 * lines that are flush marks, answers keyed by their kind letter, and at most one end line. The
 * writer emits the same lines in the same order, and escape and unescape keep each argument on a
 * single line. A last line without its newline is dropped as a cut tail, so a file left by a crash
 * still reads up to there.
 */
#include "platform/hosts/record/recording.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

namespace zarpel::record {

namespace {

// Each character is handled on its own, so "a\b" becomes "a\\b" and a newline becomes "\n": an
// argument can never split its arg line.
std::string escape(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// The inverse of escape. A lone trailing backslash, or a backslash before any letter other than n
// or r, fails: "a\tb" is refused.
bool unescape(std::string_view s, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        // The backslash was the last character.
        if (++i == s.size()) return false;
        if (s[i] == '\\')
            out += '\\';
        else if (s[i] == 'n')
            out += '\n';
        else if (s[i] == 'r')
            out += '\r';
        else
            return false;
    }
    return true;
}

// Splits a line at single spaces; an empty field (two spaces, a space at either end) is
// kept, so that it fails as a number.
std::vector<std::string_view> fields(std::string_view line) {
    // The result always holds at least one field, even for an empty line, so callers may read f[0]
    // without a size check.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t sp = line.find(' ', start);
        if (sp == std::string_view::npos) {
            out.push_back(line.substr(start));
            return out;
        }
        out.push_back(line.substr(start, sp - start));
        start = sp + 1;
    }
}

template <typename T>
bool number(std::string_view s, T& out, int base = 10) {
    // Reading must consume the whole string: "12x" stops at x and fails. A value too large for T
    // gives result_out_of_range and fails too.
    if (s.empty()) return false;
    // from_chars takes no '+'; a '-' only for signed types, which is what is wanted.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
    return ec == std::errc{} && end == s.data() + s.size();
}

template <typename T>
bool number_in(std::string_view s, T& out, T low, T high) {
    return number(s, out) && out >= low && out <= high;
}

// Times read from a file above TIME_MAX, or signed changes beyond ±DELTA_MAX, fail to parse.
constexpr std::uint64_t TIME_MAX = std::uint64_t{1} << 62;  // far beyond any session
constexpr std::int64_t DELTA_MAX = std::int64_t{1} << 62;

// Counts lines so that parse's error messages can name the line last returned.
class line_reader {
  public:
    explicit line_reader(std::string_view text) : text_(text) {}
    // The next line without its newline; false at the end of the text. A last line
    // without a newline is a line cut short.
    bool next(std::string_view& line, bool& cut) {
        // A text ending in '\n' yields no extra empty line, because pos_ then reaches the size
        // exactly.
        if (pos_ >= text_.size()) return false;
        ++number_;
        const std::size_t nl = text_.find('\n', pos_);
        cut = nl == std::string_view::npos;
        const std::size_t end = cut ? text_.size() : nl;
        line = text_.substr(pos_, end - pos_);
        pos_ = cut ? text_.size() : nl + 1;
        return true;
    }
    int number() const { return number_; }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
    int number_ = 0;
};

}  // namespace

std::uint64_t fingerprint(const std::uint8_t* data, std::size_t size) {
    // The FNV-1a 64-bit offset basis and prime. Each byte is XORed in before the multiply.
    std::uint64_t h = 14695981039346656037ULL;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 1099511628211ULL;
    }
    return h;
}

bool parse(std::string_view text, recording& out, std::string& error) {
    // Reset first, so that a failed parse leaves no part of an earlier recording in out.
    out = recording{};
    line_reader lines(text);
    std::string_view line;
    bool cut = false;
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(lines.number()) + ": " + what;
        return false;
    };
    // A header line that is missing or cut is reported without a line number. Otherwise the first
    // field must be the expected name.
    auto header_line = [&](std::string_view name, std::vector<std::string_view>& f) {
        if (!lines.next(line, cut) || cut) {
            error = "the recording is cut short in its header";
            return false;
        }
        f = fields(line);
        if (f[0] != name) return fail("expected \"" + std::string(name) + "\"");
        return true;
    };
    std::vector<std::string_view> f;

    if (!lines.next(line, cut) || cut) {
        error = "not a Zarpel recording (empty)";
        return false;
    }
    f = fields(line);
    // Exactly two fields, "zarpel-recording" and the format number.
    if (f.size() != 2 || f[0] != MAGIC) {
        error = "not a Zarpel recording";
        return false;
    }
    int format = 0;
    // Only a readable format of 1 or more gets the message naming both versions.
    if (!number(f[1], format) || format < 1) return fail("unreadable format number");
    if (format != FORMAT_VERSION) {
        error = "recording format " + std::string(f[1]) + ", this program reads format " +
                std::to_string(FORMAT_VERSION);
        return false;
    }
    header& h = out.head;
    if (!header_line("program", f)) return false;
    if (f.size() != 2 || f[1].empty()) return fail("bad program version");
    h.program_version = f[1];

    if (!header_line("maze", f)) return false;
    // Either "maze none" or a size and exactly 16 hex digits, matching the %016llx that
    // write_header prints.
    if (f.size() == 2 && f[1] == "none") {
        h.maze_present = false;
    } else if (f.size() == 3 && f[2].size() == 16 && number(f[1], h.maze_size) &&
               number(f[2], h.maze_hash, 16)) {
        h.maze_present = true;
    } else {
        return fail("bad maze line");
    }

    // Any number of arguments, then the clock.
    for (;;) {
        if (!lines.next(line, cut) || cut) {
            error = "the recording is cut short in its header";
            return false;
        }
        // Arg lines are recognised by their prefix, before any split at spaces, since an argument
        // may hold spaces.
        if (line.starts_with("arg ")) {
            std::string arg;
            if (!unescape(line.substr(4), arg)) return fail("bad escape in an argument");
            if (h.args.size() == 64) return fail("too many arguments");
            h.args.push_back(std::move(arg));
            continue;
        }
        f = fields(line);
        if (f[0] != "clock") return fail("expected \"clock\"");
        break;
    }
    if (f.size() != 2 || !number_in<std::uint64_t>(f[1], h.clock_us, 0, TIME_MAX))
        return fail("bad clock");
    if (!header_line("calendar", f)) return false;
    if (f.size() != 2 || !number_in<std::int64_t>(f[1], h.calendar_base_us, -DELTA_MAX, DELTA_MAX))
        return fail("bad calendar");
    if (!header_line("utc", f)) return false;
    if (f.size() != 2 || !number_in<std::int32_t>(f[1], h.utc_offset_s, -86'400, 86'400))
        return fail("bad utc offset");
    if (!header_line("display", f)) return false;
    int display = 0;
    // Read into an int first because only 0 and 1 are allowed, and the header keeps a bool.
    if (f.size() != 2 || !number_in(f[1], display, 0, 1)) return fail("bad display");
    h.display = display != 0;
    if (!header_line("adapter", f)) return false;
    if (f.size() != 2 || !number_in(f[1], h.adapter, -1000, 1000)) return fail("bad adapter");
    // Until a flush mark or the end line is read, the file counts as whole only up to the
    // session's start.
    out.whole_until_us = h.clock_us;

    while (lines.next(line, cut)) {
        // Returns with ended false and every entry read so far kept.
        if (cut) {
            // The tail of a file written while the program ran: the part before stands.
            return true;
        }
        // The end line must be the last complete line.
        if (out.ended) return fail("text after the end line");
        f = fields(line);
        if (f[0] == "s") {
            std::uint64_t t = 0;
            if (f.size() != 2 || !number_in<std::uint64_t>(f[1], t, 0, TIME_MAX))
                return fail("bad flush mark");
            // Each mark overrides the previous one; a later mark with a smaller time is taken as
            // it stands.
            out.whole_until_us = t;
            continue;
        }
        if (f[0] == "end") {
            if (f.size() != 3 || !number_in(f[1], out.status, -1000, 1000) ||
                !number_in<std::uint64_t>(f[2], out.end_us, 0, TIME_MAX))
                return fail("bad end line");
            out.ended = true;
            out.whole_until_us = out.end_us;
            continue;
        }
        // Looks the single-letter first field up in KIND_LETTER. k reaching KINDS means no letter
        // matched, and the quoted name is capped at 20 characters.
        int k = 0;
        while (k < KINDS && (f[0].size() != 1 || f[0][0] != KIND_LETTER[k])) ++k;
        if (k == KINDS) return fail("unknown line \"" + std::string(f[0].substr(0, 20)) + "\"");
        entry e;
        // Fields counted with the letter and skip: a key adds ascii, scan and time (5), a quit
        // adds nothing (2), a score table adds six scores (8), and every other kind adds one value
        // (3).
        const std::size_t want = k == KEY ? 5 : k == QUIT ? 2 : k == SCORES ? 8 : 3;
        if (f.size() != want || !number_in<std::uint64_t>(f[1], e.skip, 0, TIME_MAX))
            return fail("bad \"" + std::string(f[0]) + "\" line");
        bool ok = true;
        switch (k) {
            case CLOCK:
            case CALENDAR:
                ok = number_in<std::int64_t>(f[2], e.value, -DELTA_MAX, DELTA_MAX);
                break;
            case KEY: {
                unsigned ascii = 0, scan = 0;
                ok = number_in(f[2], ascii, 0u, 255u) && number_in(f[3], scan, 0u, 255u) &&
                     number_in<std::uint64_t>(f[4], e.at_us, 0, TIME_MAX);
                e.key = host::key_event{static_cast<std::uint8_t>(ascii),
                                        static_cast<std::uint8_t>(scan)};
                break;
            }
            case ZONE:
                ok = number_in<std::int64_t>(f[2], e.value, -86'400, 86'400);
                break;
            case DISPLAY:
                ok = number_in<std::int64_t>(f[2], e.value, 0, 1);
                break;
            case ADAPTER:
                ok = number_in<std::int64_t>(f[2], e.value, -1000, 1000);
                break;
            case SCORES:
                // Each score is bounded only by number's uint16_t range: 65536 fails.
                for (std::size_t i = 0; i < e.table.size() && ok; ++i)
                    ok = number(f[2 + i], e.table[i]);
                break;
            // QUIT carries nothing past its skip.
            default:
                break;
        }
        if (!ok) return fail("bad \"" + std::string(f[0]) + "\" line");
        // Entries of a kind keep their file order, which is the order the player hands them out.
        out.entries[static_cast<std::size_t>(k)].push_back(e);
    }
    return true;
}

bool read_file(const std::string& path, recording& out, std::string& error) {
    // Binary, so the bytes arrive untranslated. A "\r\n" ending leaves '\r' in the last field,
    // which then fails as a number.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open the recording";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Only bad() is checked, since reading to the end sets eof without an error.
    if (in.bad()) {
        error = "cannot read the recording";
        return false;
    }
    return parse(text.str(), out, error);
}

bool writer::open(const std::string& path) {
    // Any file already open is closed first. Mode "w" empties an existing file.
    close();
    file_ = std::fopen(path.c_str(), "w");
    return file_ != nullptr;
}

writer::~writer() {
    close();
}

void writer::write_header(const header& h) {
    // With no file open, every writer method does nothing.
    if (file_ == nullptr) return;
    // The lines come in the order parse expects them.
    std::fprintf(file_, "%s %d\nprogram %s\n", MAGIC.data(), FORMAT_VERSION,
                 h.program_version.c_str());
    if (h.maze_present)
        std::fprintf(file_, "maze %llu %016llx\n", static_cast<unsigned long long>(h.maze_size),
                     static_cast<unsigned long long>(h.maze_hash));
    else
        std::fputs("maze none\n", file_);
    for (const std::string& a : h.args) std::fprintf(file_, "arg %s\n", escape(a).c_str());
    std::fprintf(file_, "clock %llu\ncalendar %lld\nutc %d\ndisplay %d\nadapter %d\n",
                 static_cast<unsigned long long>(h.clock_us),
                 static_cast<long long>(h.calendar_base_us), h.utc_offset_s, h.display ? 1 : 0,
                 h.adapter);
}

void writer::write_entry(kind k, const entry& e) {
    if (file_ == nullptr) return;
    // Indexing KIND_LETTER by k assumes k is one of the real kinds, never KINDS itself.
    const char letter = KIND_LETTER[static_cast<std::size_t>(k)];
    const auto skip = static_cast<unsigned long long>(e.skip);
    // Each format gives the field count that parse's want requires for that kind.
    if (k == KEY)
        std::fprintf(file_, "k %llu %u %u %llu\n", skip, unsigned{e.key.ascii},
                     unsigned{e.key.scan}, static_cast<unsigned long long>(e.at_us));
    else if (k == QUIT)
        std::fprintf(file_, "q %llu\n", skip);
    else if (k == SCORES)
        std::fprintf(file_, "h %llu %u %u %u %u %u %u\n", skip, unsigned{e.table[0]},
                     unsigned{e.table[1]}, unsigned{e.table[2]}, unsigned{e.table[3]},
                     unsigned{e.table[4]}, unsigned{e.table[5]});
    else
        std::fprintf(file_, "%c %llu %lld\n", letter, skip, static_cast<long long>(e.value));
}

void writer::flush(std::uint64_t whole_until_us) {
    if (file_ == nullptr) return;
    // The mark is written before fflush, so the mark itself reaches the file along with what it
    // covers.
    std::fprintf(file_, "s %llu\n", static_cast<unsigned long long>(whole_until_us));
    std::fflush(file_);
}

void writer::finish(int status, std::uint64_t end_us) {
    if (file_ == nullptr) return;
    // The end line is followed by close, so any later call finds no file and does nothing.
    std::fprintf(file_, "end %d %llu\n", status, static_cast<unsigned long long>(end_us));
    close();
}

void writer::close() {
    if (file_ == nullptr) return;
    // file_ is cleared so that the destructor or a second close does not close it again.
    std::fclose(file_);
    file_ = nullptr;
}

}  // namespace zarpel::record
