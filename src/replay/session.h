// Sessions that are recorded, played back, traced or timed: the options that ask for them,
// the trace of the game tick by tick, and the runs that put a recorder or a player between
// the program and its host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/hosts/record/recording.h"

namespace zarpel::replay {

struct session_options {
    std::string record;    // --record FILE
    std::string playback;  // --playback FILE
    std::string trace;     // --trace FILE
    std::string timedemo;  // --timedemo FILE
    bool headless = false;
    bool any() const {
        return !record.empty() || !playback.empty() || !trace.empty() || !timedemo.empty();
    }
};

// Takes the session options ("--record FILE" or "--record=FILE", and the others) out of
// argv (argc shrinks). Returns an error text, else empty.
std::string take_session_options(int& argc, char** argv, session_options& options);
// The lines that --help adds for them.
const char* session_options_help();

// The program version that recordings carry.
const char* program_version();

// The maze file that the program would open, as a recording's header describes it.
void describe_maze(record::header& h);

// One tick of the game as the trace shows it.
struct tick_state {
    std::uint64_t tick = 0;
    std::uint64_t time_us = 0;  // the program's due time
    int level = 0;
    int col = 0, row = 0;
    int dir = 0;
    int length = 0;
    unsigned score = 0;
    int time_left = 0;
    int lives = 0;
    int demo = 0;
    std::uint64_t picture = 0;  // hash of the framebuffer
};
tick_state current_tick(std::uint64_t tick);
std::string trace_line(const tick_state& s);
// Names of the fields in which two trace lines differ, e.g. "score, picture".
std::string differing_fields(const std::string& a, const std::string& b);

// Where a played recording and its expected trace part.
struct divergence {
    std::uint64_t tick = 0;  // 1-based line of the trace
    std::string expected;    // the trace's line, or "(the trace ends)"
    std::string got;         // the playback's, or "(the playback ends)"
};

// The outcome of playing a recording headless.
struct playback_result {
    bool ok = false;                         // played to its end, as recorded
    std::string error;                       // else one line saying why
    std::uint64_t ticks = 0;                 // game ticks played
    std::uint64_t start_us = 0, end_us = 0;  // program time played
    double wall_s = 0;
    bool diverged = false;
    divergence first_difference;
};

struct playback_settings {
    std::string trace_out;              // write the trace here
    std::string expected_trace;         // compare with this trace, stop at the first difference
    std::string picture_dir;            // where pictures of a difference go
    std::uint64_t picture_at_tick = 0;  // also: save the picture of this tick...
    std::string picture_path;           // ...here
    bool console = false;               // the program's console text to stdout
    host::host* output = nullptr;       // hears the speaker, pictures and console instead
};

// Checks rec against this program and the maze file here; empty if it may be played.
std::string refuse_reason(const record::recording& rec);

// Plays the recording at path headless, in this process. The caller puts the program's
// globals back to program start between plays.
playback_result play_headless(const std::string& path, const playback_settings& settings);

// The whole program on the installed host, with a recorder or a (real-time) player
// between, as the options ask. Reports a refusal or a failure in one line on stderr and
// returns 1 then.
int run_program_session(const session_options& options, int argc, char** argv);

// --playback FILE --headless and --timedemo FILE: no host needed. Returns the status.
int run_headless_session(const session_options& options);

}  // namespace zarpel::replay
