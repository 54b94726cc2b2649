// A recorded session: what a host answered the program, as text (docs/recording.md).
//
// Recorder and player share one model of a quiet machine: a clock that stands still until
// a wait moves it to the wait's deadline, a calendar that runs with that clock, no keys, and
// an unchanging zone, display and adapter. Only answers that differ from the model's are
// written, each with the number of the model's answers of its kind that came before it, so
// the player gives the program every answer exactly as it was given the first time.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace zarpel::record {

inline constexpr int FORMAT_VERSION = 1;
inline constexpr std::string_view MAGIC = "zarpel-recording";

// The kinds of answer. The letters start the lines that hold them. QUIT is the host ending
// the program (its window closed) in a wait or a poll of the keyboard: the model's answer
// to each of those is to go on. SCORES is a kept high-score table; the model keeps none.
enum kind : int { CLOCK, KEY, CALENDAR, ZONE, DISPLAY, ADAPTER, QUIT, SCORES, KINDS };
inline constexpr std::array<char, KINDS> KIND_LETTER = {'c', 'k', 't', 'z', 'd', 'a', 'q', 'h'};

// What the program is told before it starts, and what the model starts from.
struct header {
    std::string program_version;
    bool maze_present = false;
    std::uint64_t maze_size = 0;
    std::uint64_t maze_hash = 0;
    std::vector<std::string> args;  // the program's switches, argv[1] on
    std::uint64_t clock_us = 0;
    std::int64_t calendar_base_us = 0;  // calendar minus clock
    std::int32_t utc_offset_s = 0;
    bool display = true;
    int adapter = 9;
};

// One answer that the model did not foresee.
struct entry {
    std::uint64_t skip = 0;   // answers of this kind the model gave since the last entry of it
    std::int64_t value = 0;   // clock and calendar: the change to the model; else the answer
    host::key_event key{};    // keys
    std::uint64_t at_us = 0;  // keys: the recorded machine's clock when it was taken
    std::array<std::uint16_t, 6> table{};  // a kept high-score table, as the program holds it
};

struct recording {
    header head;
    std::array<std::vector<entry>, KINDS> entries;
    // The program time up to which the file is whole: the last flush, or the end.
    std::uint64_t whole_until_us = 0;
    bool ended = false;  // the end line is there; else the file was cut short
    int status = 0;
    std::uint64_t end_us = 0;
};

// Reads a recording. On failure, false and one line (without the file name) in error.
bool parse(std::string_view text, recording& out, std::string& error);
bool read_file(const std::string& path, recording& out, std::string& error);

// The quiet machine that both sides run.
struct model {
    std::uint64_t now = 0;
    std::int64_t calendar_base = 0;
    std::int32_t utc = 0;
    bool display = true;
    int adapter = 9;
    std::array<std::uint64_t, KINDS> since{};  // the model's answers since each kind's last entry

    explicit model(const header& h)
        : now(h.clock_us),
          calendar_base(h.calendar_base_us),
          utc(h.utc_offset_s),
          display(h.display),
          adapter(h.adapter) {}
    std::int64_t calendar() const { return calendar_base + static_cast<std::int64_t>(now); }
    void waited(std::uint64_t deadline_us) {
        if (deadline_us != UINT64_MAX && deadline_us > now) now = deadline_us;
    }
};

// 64-bit FNV-1a over a file's bytes: the maze file's fingerprint in the header.
std::uint64_t fingerprint(const std::uint8_t* data, std::size_t size);

// Writes a recording as the session runs.
class writer {
  public:
    // Opens path for writing; false (and errno set) when it cannot.
    bool open(const std::string& path);
    bool is_open() const { return file_ != nullptr; }
    ~writer();
    writer() = default;
    writer(const writer&) = delete;
    writer& operator=(const writer&) = delete;

    void write_header(const header& h);
    void write_entry(kind k, const entry& e);
    // Makes what is written safe on disk and marks the program time it reaches.
    void flush(std::uint64_t whole_until_us);
    void finish(int status, std::uint64_t end_us);
    // Closes without the end line, as a crash would leave it (after a flush).
    void close();

  private:
    std::FILE* file_ = nullptr;
};

}  // namespace zarpel::record
