/*
 * Drives recorded, played-back, traced and timed runs of the whole program. take_session_options
 * removes the session switches from argv; run_program_session or run_headless_session then puts a
 * recorder or player host in front of the real host and calls program_main. While the program
 * runs, a tick hook counts game ticks, hashes the picture into a trace line, and may write that
 * line or compare it with an expected trace. A difference from the expected trace is thrown out of
 * program_main. play_headless catches it, then checks the run against the recording's end status
 * and length.
 */
#include "replay/session.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "game/world.h"
#include "platform/dos.h"
#include "platform/files.h"
#include "platform/graphics.h"
#include "platform/hosts/headless/headless_host.h"
#include "platform/hosts/record/record_host.h"
#include "shell/shell.h"
#include "version.h"

namespace zarpel::replay {

namespace {

constexpr const char* MAZE_FILE = "WORMSCRN.DAT";

// What the tick hook does in this process: count, write the trace, hold it against an
// expected one.
struct watcher {
    std::uint64_t ticks = 0;
    std::FILE* trace_out = nullptr;
    std::istream* expected = nullptr;
    // When not empty, the picture of the first differing tick is saved here as tick-N-got.png.
    std::string picture_dir;
    // Ticks are counted from 1, because on_tick increments before it compares, so the default of 0
    // never asks for a picture.
    std::uint64_t picture_at_tick = 0;
    std::string picture_path;
    bool picture_failed = false;
};
// The hook is called with no arguments, so its state lives in this one global, which watching
// resets before a run and after it.
watcher g_watch;

// Stops the program at the first tick that differs from the expected trace.
struct trace_differs {
    divergence at;
};

bool save_picture(const std::string& path) {
    const framebuffer_view fb = current_framebuffer();
    // Without a framebuffer there is nothing to save, and the caller sees that as a failure.
    if (fb.pixels == nullptr) return false;
    return host::write_png(path, fb.width, fb.height, fb.pixels, fb.palette, fb.colors);
}

void on_tick() {
    watcher& w = g_watch;
    ++w.ticks;
    // When there is no trace to write, none to compare and no picture due, the hook only counts,
    // which spares the per-tick hash of the whole framebuffer.
    if (w.trace_out == nullptr && w.expected == nullptr && w.picture_at_tick != w.ticks) return;
    const std::string line = trace_line(current_tick(w.ticks));
    if (w.trace_out != nullptr) {
        std::fputs(line.c_str(), w.trace_out);
        std::fputc('\n', w.trace_out);
    }
    if (w.picture_at_tick == w.ticks && !save_picture(w.picture_path)) w.picture_failed = true;
    if (w.expected != nullptr) {
        std::string want;
        // A trace shorter than the run gives a line that never equals a real one, so the run stops
        // at the first tick past its end.
        if (!std::getline(*w.expected, want)) want = "(the trace ends)";
        if (want != line) {
            if (!w.picture_dir.empty())
                save_picture(w.picture_dir + "/tick-" + std::to_string(w.ticks) + "-got.png");
            // This unwinds out of program_main through the game; play_headless catches it.
            throw trace_differs{divergence{w.ticks, want, line}};
        }
    }
}

// Accepts "--trace" and "--trace=FILE" but not "--tracer", because the character right after the
// name must be '='.
bool is_option(std::string_view arg, std::string_view name) {
    return arg == name ||
           (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=');
}

// For example, 1500000 µs is written as "1.500 s".
std::string as_text(std::uint64_t us) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.3f s", double(us) / 1e6);
    return buf;
}

}  // namespace

const char* program_version() {
    return VERSION;
}

// Compacts argv in place: out is the next free slot, and each argument that is not a session
// option is moved down to it, so the program's own switches keep their order.
std::string take_session_options(int& argc, char** argv, session_options& o) {
    struct named {
        const char* name;
        std::string* value;
    };
    const named with_value[] = {{"--record", &o.record},
                                {"--playback", &o.playback},
                                {"--trace", &o.trace},
                                {"--timedemo", &o.timedemo}};
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--headless") {
            o.headless = true;
            continue;
        }
        const named* match = nullptr;
        for (const named& n : with_value)
            if (is_option(arg, n.name)) match = &n;
        if (match == nullptr) {
            argv[out++] = argv[i];
            continue;
        }
        std::string value;
        // The "--name=FILE" form: the value is everything after the '='. "--record=" leaves it
        // empty, which is refused below.
        if (arg.size() > std::strlen(match->name)) {
            value = std::string(arg.substr(std::strlen(match->name) + 1));
        } else {
            if (i + 1 >= argc) return std::string(match->name) + " needs a file name";
            // The "--name FILE" form takes the next argument and skips it, so it is not kept as a
            // program switch.
            value = argv[++i];
        }
        if (value.empty()) return std::string(match->name) + " needs a file name";
        *match->value = value;
    }
    argc = out;
    // The list is ended with a null again, as argv is; out is never above the original argc, so
    // this slot exists.
    argv[argc] = nullptr;
    // Conflicts between options are checked only after all of them have been read, whatever order
    // they came in.
    if (!o.record.empty() && !o.playback.empty())
        return "--record and --playback cannot be used together";
    if (!o.timedemo.empty() && (!o.record.empty() || !o.playback.empty()))
        return "--timedemo plays a recording on its own";
    if (o.headless && o.playback.empty()) return "--headless goes with --playback";
    return {};
}

const char* session_options_help() {
    return "  --record FILE        write the session to FILE as it is played\n"
           "  --playback FILE      play a recorded session again, at its own speed\n"
           "  --headless           with --playback: no window, no sound, as fast as can be\n"
           "  --trace FILE         write one line per game tick to FILE\n"
           "  --timedemo FILE      play a recording headless and report the speed\n";
}

// Leaves maze_present false when no file qualifies or when the first one found cannot be opened,
// and fills size and fingerprint only when the file was read.
void describe_maze(record::header& h) {
    h.maze_present = false;
    // The first regular file of that name in the folders the program looks in, as the file
    // service opens it.
    std::vector<std::string> places = data_folders();
    // An empty folder list means the bare file name, relative to the current directory.
    if (places.empty()) places.push_back("");
    for (const std::string& folder : places) {
        const std::string path = folder.empty() ? MAZE_FILE : folder + "/" + MAZE_FILE;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        std::ifstream in(path, std::ios::binary);
        if (!in) return;
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
        h.maze_present = true;
        h.maze_size = bytes.size();
        h.maze_hash = record::fingerprint(bytes.data(), bytes.size());
        return;
    }
}

// A snapshot of the game's globals, plus a hash of the framebuffer's size, pixels and palette that
// stands for the whole picture.
tick_state current_tick(std::uint64_t tick) {
    tick_state s;
    s.tick = tick;
    s.time_us = last_due_time_us();
    s.level = worm.level;
    s.col = worm.seg_col[0];
    s.row = worm.seg_row[0];
    s.dir = worm.dir;
    s.length = worm.length;
    s.score = worm.score;
    s.time_left = worm.time_left;
    s.lives = worm.lives;
    s.demo = demo_mode;
    const framebuffer_view fb = current_framebuffer();
    // The hash folds in one 64-bit value at a time: xor it in, then multiply.
    std::uint64_t h = 14695981039346656037ULL;
    auto mix = [&h](std::uint64_t v) {
        h ^= v;
        h *= 1099511628211ULL;
    };
    // The width and height go in first, so that two modes with the same pixel bytes still hash
    // differently.
    mix(static_cast<std::uint64_t>(fb.width) << 32 | static_cast<std::uint32_t>(fb.height));
    if (fb.pixels != nullptr) {
        // Eight pixels a step: the trace is written every tick.
        const std::size_t n = std::size_t(fb.width) * std::size_t(fb.height);
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t v;
            std::memcpy(&v, fb.pixels + i, 8);
            mix(v);
        }
        // The remainder that is not a multiple of eight, e.g. 2 of 10 pixels, is mixed one pixel
        // at a time.
        for (; i < n; ++i) mix(fb.pixels[i]);
        // The palette is hashed too, so that a change of colours alone also changes the picture
        // field.
        for (int c = 0; c < fb.colors; ++c) mix(fb.palette[c]);
    }
    s.picture = h;
    return s;
}

// The time is split into whole seconds and six digits of microseconds: 1500000 µs is written as
// "t=1.500000". A direction outside 0 to 4 is printed as "?".
std::string trace_line(const tick_state& s) {
    static const char* const DIRS[] = {"0", "up", "right", "down", "left"};
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "tick=%llu t=%llu.%06llu level=%d head=%d,%d dir=%s length=%d score=%u "
                  "time=%d lives=%d demo=%d picture=%016llx",
                  static_cast<unsigned long long>(s.tick),
                  static_cast<unsigned long long>(s.time_us / 1'000'000),
                  static_cast<unsigned long long>(s.time_us % 1'000'000), s.level, s.col, s.row,
                  s.dir >= 0 && s.dir <= 4 ? DIRS[s.dir] : "?", s.length, s.score, s.time_left,
                  s.lives, s.demo, static_cast<unsigned long long>(s.picture));
    return buf;
}

// Each line is split into name=value words. A field counts as differing when its values differ or
// when only one line has it. For example, "score=5 picture=1" and "score=6 picture=1" give
// "score". When no listed field differs, the answer is "everything".
std::string differing_fields(const std::string& a, const std::string& b) {
    auto split = [](const std::string& line) {
        std::map<std::string, std::string> out;
        std::istringstream in(line);
        std::string word;
        while (in >> word) {
            const auto eq = word.find('=');
            if (eq != std::string::npos) out[word.substr(0, eq)] = word.substr(eq + 1);
        }
        return out;
    };
    const auto fa = split(a), fb = split(b);
    std::string names;
    static const char* const ORDER[] = {"tick",  "t",    "level", "head", "dir",    "length",
                                        "score", "time", "lives", "demo", "picture"};
    for (const char* name : ORDER) {
        const auto x = fa.find(name), y = fb.find(name);
        const bool same =
            (x == fa.end()) == (y == fb.end()) && (x == fa.end() || x->second == y->second);
        if (same) continue;
        if (!names.empty()) names += ", ";
        names += name;
    }
    return names.empty() ? "everything" : names;
}

std::string refuse_reason(const record::recording& rec) {
    const record::header& h = rec.head;
    // The version is checked first, so a recording from another version is refused without looking
    // at the maze file.
    if (h.program_version != program_version())
        return "recorded by Zarpel " + h.program_version + ", this is Zarpel " + program_version();
    record::header here;
    // Describes the maze file found here in the same way as the recording did, so the two headers
    // can be compared field by field.
    describe_maze(here);
    if (h.maze_present != here.maze_present || h.maze_size != here.maze_size ||
        h.maze_hash != here.maze_hash) {
        auto name = [](const record::header& m) {
            if (!m.maze_present) return std::string("none");
            char buf[64];
            std::snprintf(buf, sizeof buf, "%llu bytes, fingerprint %016llx",
                          static_cast<unsigned long long>(m.maze_size),
                          static_cast<unsigned long long>(m.maze_hash));
            return std::string(buf);
        };
        return std::string("recorded with another maze file (") + name(h) + "; " + MAZE_FILE +
               " here: " + name(here) + ")";
    }
    return {};
}

namespace {

// argv for the program from the recorded switches.
struct recorded_args {
    // The strings that argv points into; the pointers are taken from data() once, so text must not
    // change after construction.
    std::vector<std::string> text;
    std::vector<char*> argv;
    explicit recorded_args(const std::vector<std::string>& args) {
        // argv[0] is a fixed name, because the recording keeps only the switches after it.
        text.push_back("zarpel");
        text.insert(text.end(), args.begin(), args.end());
        for (auto& a : text) argv.push_back(a.data());
        argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(text.size()); }
};

// Sets up the watcher for one run and takes it down again, whatever way the run ends.
struct watching {
    std::ifstream expected;
    // Each run starts from a fresh watcher, and the hook is set only after the watcher is filled
    // in.
    explicit watching(std::FILE* trace_out, const playback_settings* s) {
        g_watch = watcher{};
        g_watch.trace_out = trace_out;
        if (s != nullptr) {
            if (!s->expected_trace.empty()) {
                expected.open(s->expected_trace);
                g_watch.expected = &expected;
            }
            g_watch.picture_dir = s->picture_dir;
            g_watch.picture_at_tick = s->picture_at_tick;
            g_watch.picture_path = s->picture_path;
        }
        game_tick_hook = on_tick;
    }
    // Runs however the run ends, including when trace_differs is thrown, so no hook outlives its
    // run.
    ~watching() {
        game_tick_hook = nullptr;
        g_watch = watcher{};
    }
    watching(const watching&) = delete;
    watching& operator=(const watching&) = delete;
};

struct file_closer {
    std::FILE* f = nullptr;
    ~file_closer() {
        if (f != nullptr) std::fclose(f);
    }
};

}  // namespace

// The checks come before the player is installed: reading, refusing, and an expected trace that
// cannot be opened each return only an error.
playback_result play_headless(const std::string& path, const playback_settings& settings) {
    playback_result r;
    record::recording rec;
    std::string error;
    if (!record::read_file(path, rec, error)) {
        r.error = error;
        return r;
    }
    if (const std::string why = refuse_reason(rec); !why.empty()) {
        r.error = why;
        return r;
    }
    // Checked here because watching opens the expected trace without reporting a failure.
    if (!settings.expected_trace.empty() && !std::ifstream(settings.expected_trace)) {
        r.error = "cannot open the trace " + settings.expected_trace;
        return r;
    }
    file_closer trace;
    if (!settings.trace_out.empty()) {
        trace.f = std::fopen(settings.trace_out.c_str(), "w");
        if (trace.f == nullptr) {
            r.error = "cannot write the trace " + settings.trace_out;
            return r;
        }
    }

    // The player answers everything but the console from the recording.
    host::console_only out(settings.console ? stdout : nullptr);
    // A caller's output host, when one is given, replaces the console-only host.
    record::player machine(rec, settings.output != nullptr ? *settings.output : out,
                           record::player::pace::headless);
    // The previous host is kept so it can be put back once the program returns or throws.
    host::host* const before = host::install(&machine);
    recorded_args args(rec.head.args);
    watching watch(trace.f, &settings);
    const auto wall_start = std::chrono::steady_clock::now();
    r.start_us = rec.head.clock_us;
    int status = 0;
    bool over = false;
    try {
        status = program_main(args.argc(), args.argv.data());
    } catch (const trace_differs& d) {
        r.diverged = true;
        r.first_difference = d.at;
    } catch (const record::recording_over& e) {
        over = true;
        r.error = e.what();
    }
    r.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    r.end_us = machine.now();
    // Read now, while watch is still in scope; its destructor resets g_watch when this function
    // returns.
    r.ticks = g_watch.ticks;
    const bool picture_failed = g_watch.picture_failed;
    host::install(before);
    std::string rest;
    // Lines left in the expected trace after a clean end mean the playback stopped early, so the
    // difference is placed at the tick after the last one played.
    if (!r.diverged && !over && g_watch.expected != nullptr &&
        std::getline(*g_watch.expected, rest)) {
        r.diverged = true;
        r.first_difference = divergence{r.ticks + 1, rest, "(the playback ends)"};
    }

    // A difference from the trace is reported before any other outcome, then running out of the
    // recording, then an unfinished recording, the end status, unplayed input and a missing
    // picture.
    if (r.diverged) {
        r.error = "differs from the trace at tick " + std::to_string(r.first_difference.tick);
        return r;
    }
    if (over) {
        // A recording that was itself cut short also gets how far it played.
        if (!rec.ended) r.error += "; played to " + as_text(r.end_us);
        return r;
    }
    if (!rec.ended) {
        r.error = "the recording is cut short; played to " + as_text(r.end_us);
        return r;
    }
    if (status != rec.status) {
        r.error = "the program ended with status " + std::to_string(status) +
                  ", the recorded session with " + std::to_string(rec.status);
        return r;
    }
    if (!machine.all_given()) {
        r.error = "the program ended before the recorded session did";
        return r;
    }
    // A picture asked for a tick beyond the last one played was never taken.
    if (picture_failed || (settings.picture_at_tick > r.ticks && !settings.picture_path.empty())) {
        r.error = "no picture of tick " + std::to_string(settings.picture_at_tick);
        return r;
    }
    r.ok = true;
    return r;
}

int run_program_session(const session_options& o, int argc, char** argv) {
    auto fail = [](const std::string& file, const std::string& why) {
        std::fprintf(stderr, "zarpel: %s: %s\n", file.c_str(), why.c_str());
        return 1;
    };
    file_closer trace;
    if (!o.trace.empty()) {
        trace.f = std::fopen(o.trace.c_str(), "w");
        if (trace.f == nullptr) return fail(o.trace, "cannot write the trace");
    }
    // The real host, installed again after a recorder or player has been in front of it.
    host::host& inner = host::current();

    if (!o.playback.empty()) {
        record::recording rec;
        std::string error;
        if (!record::read_file(o.playback, rec, error)) return fail(o.playback, error);
        if (const std::string why = refuse_reason(rec); !why.empty()) return fail(o.playback, why);
        // Any program switches left in argv are refused, because a playback takes its switches
        // from the recording.
        if (argc > 1) return fail(o.playback, "the switches come from the recording");
        record::player machine(rec, inner, record::player::pace::real_time);
        host::install(&machine);
        recorded_args args(rec.head.args);
        watching watch(trace.f, nullptr);
        int status = 0;
        std::string over;
        try {
            status = program_main(args.argc(), args.argv.data());
        } catch (const record::recording_over& e) {
            over = e.what();
        }
        host::install(&inner);
        if (!over.empty())
            return fail(o.playback,
                        rec.ended ? over : over + "; played to " + as_text(machine.now()));
        if (!rec.ended) return fail(o.playback, "the recording is cut short");
        return status;
    }

    if (!o.record.empty()) {
        record::writer out;
        if (!out.open(o.record)) return fail(o.record, "cannot write the recording");
        record::header h;
        h.program_version = program_version();
        describe_maze(h);
        // The header keeps argv after argv[0], so a playback can rebuild the same call.
        for (int i = 1; i < argc; ++i) h.args.emplace_back(argv[i]);
        record::recorder machine(inner, out, h);
        host::install(&machine);
        watching watch(trace.f, nullptr);
        int status = 0;
        try {
            // On any exception the real host goes back before rethrowing, and finish is not
            // called, so the file has no end line.
            status = program_main(argc, argv);
        } catch (...) {
            // What was written stays, without an end line: a session cut short.
            host::install(&inner);
            throw;
        }
        machine.finish(status);
        host::install(&inner);
        return status;
    }

    // With neither recording nor playback, only the trace hook is added, if a trace was asked for.
    watching watch(trace.f, nullptr);
    return program_main(argc, argv);
}

int run_headless_session(const session_options& o) {
    const bool timing = !o.timedemo.empty();
    const std::string& path = timing ? o.timedemo : o.playback;
    playback_settings s;
    s.trace_out = o.trace;
    // A timed run keeps the program's console text off stdout, so that only the report line is
    // printed there.
    s.console = !timing;
    const playback_result r = play_headless(path, s);
    if (!r.ok) {
        std::fprintf(stderr, "zarpel: %s: %s\n", path.c_str(), r.error.c_str());
        return 1;
    }
    if (timing) {
        // Program time played against wall time: 60 s of play in 2 s of wall time is reported as
        // 30 x real time.
        const double program_s = double(r.end_us - r.start_us) / 1e6;
        std::printf(
            "timedemo %s: %llu ticks in %.3f s: %.0f ticks/s, %.0f x real time (%.1f s of "
            "play)\n",
            path.c_str(), static_cast<unsigned long long>(r.ticks), r.wall_s,
            r.wall_s > 0 ? double(r.ticks) / r.wall_s : 0.0,
            r.wall_s > 0 ? program_s / r.wall_s : 0.0, program_s);
    }
    return 0;
}

}  // namespace zarpel::replay
