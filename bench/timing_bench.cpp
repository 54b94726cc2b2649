// The desktop host's timing without a window: the program's waits on the real clock (the
// desktop host's sleep, as it sleeps before its window opens), the program clock against
// the wall clock through music and through long demo games, and the speaker synthesis
// rendering every tune against its nominal lengths.
//
//   timing_bench wake [WAITS]      delays of 1 to 140 ms: wake error and CPU while waiting
//   timing_bench music [RUNS]      2 s of the title tune: its changes against nominal times
//   timing_bench game [SECONDS]    the program's own demo cycle on the real clock: drift
//   timing_bench tunes [SEED]      the eleven tunes through the speaker synthesis
//   timing_bench tune-log INDEX    one tune's nominal speaker changes ("at_us hz" lines)
// Run game in a folder that holds WORMSCRN.DAT.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "game/world.h"
#include "platform/dos.h"
#include "platform/graphics.h"
#include "platform/hosts/headless/headless_host.h"
#include "platform/hosts/sdl/event_wait.h"
#include "platform/hosts/speaker/speaker_synth.h"
#include "screens/screens.h"
#include "shell/shell.h"
#include "sound/sound.h"

using namespace zarpel;
namespace hs = zarpel::host;

namespace {

constexpr int RATE = 48'000;

std::uint64_t thread_cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::uint64_t(ts.tv_sec) * 1'000'000'000u + std::uint64_t(ts.tv_nsec);
}

struct percentiles {
    double median, p90, p99, max;
};

percentiles spread(std::vector<double> v) {
    if (v.empty()) return {0, 0, 0, 0};
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[static_cast<std::size_t>(q * double(v.size() - 1))]; };
    return {at(0.5), at(0.9), at(0.99), v.back()};
}

// The program on the real clock: waits through the desktop host's waiting code, one key
// at a scripted time, the speaker's changes logged with the wall time they were made at.
class realtime_host final : public hs::host {
  public:
    struct change {
        std::uint64_t stamp_us;
        std::uint64_t wall_us;
        std::uint32_t hz;
    };

    std::vector<double> lateness_us;  // of every wait that had to wait
    std::vector<change> speaker_log;
    bool log_speaker = true;
    std::uint64_t key_at_us = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t stop_at_us = std::numeric_limits<std::uint64_t>::max();
    int presents = 0;

    std::uint64_t now_us() override { return clock_.now_us(); }

    void wait_until(std::uint64_t deadline_us) override {
        // Nothing is scripted to end a wait for a key, and past the stop time every wait
        // ends the run the way a closed window does.
        if (deadline_us == std::numeric_limits<std::uint64_t>::max() || now_us() >= stop_at_us)
            throw hs::quit_requested{};
        const bool waits = now_us() < deadline_us;
        while (now_us() < deadline_us) waits_.sleep_until(deadline_us);
        if (waits) lateness_us.push_back(double(now_us() - deadline_us));
    }

    bool poll_key(hs::key_event& out) override {
        if (now_us() < key_at_us) return false;
        key_at_us = std::numeric_limits<std::uint64_t>::max();
        out = hs::key_event{' ', 0x39};
        return true;
    }

    void speaker(std::uint32_t hz, std::uint64_t at_us) override {
        if (log_speaker) speaker_log.push_back({at_us, now_us(), hz});
    }
    void present(const hs::frame&) override { ++presents; }
    std::int64_t calendar_us() override {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    void console_write(std::string_view) override {}

  private:
    hs::host_clock clock_;
    hs::event_wait waits_{clock_, false};  // as the desktop host's before its window opens
};

// ---- the program clock, kept by watching every delay -------------------------------------

struct delay_account {
    bool on = false;
    bool started = false;
    std::uint64_t first_due_us = 0, first_wall_us = 0;
    std::uint64_t last_due_us = 0, last_wall_us = 0;
    std::uint64_t asked_us = 0;    // sum of the delays asked for after the first
    std::uint64_t dropped_us = 0;  // program time given up after stalls of the machine
    std::uint64_t drops = 0;
    std::uint64_t delays = 0;
    std::uint64_t next_report_us = 0;
    std::uint64_t report_every_us = 60'000'000;
} g_account;

void report_drift(const char* when) {
    const auto& a = g_account;
    const double wall = double(a.last_wall_us - a.first_wall_us);
    const double drift = wall - double(a.asked_us);
    std::printf("%s: %.1f s, %" PRIu64
                " delays, program clock %.3f s, wall clock %.3f s, drift %+.3f ms "
                "(%+.4f %%), %" PRIu64 " stalls dropped (%.3f ms)\n",
                when, wall / 1e6, a.delays, double(a.asked_us) / 1e6, wall / 1e6, drift / 1e3,
                wall > 0 ? 100 * drift / wall : 0.0, a.drops, double(a.dropped_us) / 1e3);
}

}  // namespace

// Every delay of the program passes here (the link wraps zarpel::delay).
extern "C" void __real__ZN6zarpel5delayEt(std::uint16_t ms);
extern "C" void __wrap__ZN6zarpel5delayEt(std::uint16_t ms) {
    __real__ZN6zarpel5delayEt(ms);
    auto& a = g_account;
    if (!a.on || ms == 0) return;
    // Right after a wait the program is within a stall of its due time, so asking for the
    // due time changes nothing.
    const std::uint64_t due = due_time_us();
    const std::uint64_t wall = hs::current().now_us();
    if (!a.started) {
        a.started = true;
        // Both clocks are counted from the due time of the first delay, so that its own
        // lateness is not taken for drift.
        a.first_due_us = a.last_due_us = due;
        a.first_wall_us = due;
        a.last_wall_us = wall;
        a.next_report_us = wall + a.report_every_us;
        return;
    }
    const std::uint64_t advance = due - a.last_due_us;
    a.asked_us += std::uint64_t{ms} * 1000;
    a.delays += 1;
    if (advance > std::uint64_t{ms} * 1000) {
        a.dropped_us += advance - std::uint64_t{ms} * 1000;
        a.drops += 1;
    }
    a.last_due_us = due;
    a.last_wall_us = wall;
    if (wall >= a.next_report_us) {
        report_drift("  so far");
        a.next_report_us += a.report_every_us;
    }
}

namespace {

// ---- wake ---------------------------------------------------------------------------

int run_wake(int waits) {
    realtime_host h;
    reset_program();
    hs::install(&h);
    // Music (27 and 4 ms), the movement click and a tick, and odd lengths.
    const std::uint16_t pattern[] = {27, 4, 27, 4, 10, 140, 1, 7, 31, 3, 2, 18};
    const auto cpu0 = thread_cpu_ns();
    const auto wall0 = h.now_us();
    for (int i = 0; i < waits; ++i) delay(pattern[i % std::size(pattern)]);
    const auto cpu = double(thread_cpu_ns() - cpu0) / 1e3;
    const auto wall = double(h.now_us() - wall0);
    hs::install(nullptr);
    const auto p = spread(h.lateness_us);
    const auto within = std::count_if(h.lateness_us.begin(), h.lateness_us.end(),
                                      [](double us) { return us <= 50; });
    std::printf(
        "wake: %zu waits over %.1f s: error median %.3f ms, 90th %.3f ms, 99th %.3f ms, max %.3f "
        "ms; "
        "%.1f %% within 0.05 ms\n",
        h.lateness_us.size(), wall / 1e6, p.median / 1e3, p.p90 / 1e3, p.p99 / 1e3, p.max / 1e3,
        100.0 * double(within) / double(std::max<std::size_t>(1, h.lateness_us.size())));
    std::printf("wake: the waiting thread used %.2f %% of one core (%.1f us of CPU per wait)\n",
                100 * cpu / wall, cpu / double(waits));
    return 0;
}

// ---- music --------------------------------------------------------------------------

// The title tune from the note queue until a key at key_ms, as the menu plays it.
void play_title_until_key() {
    sound_on = 1;
    play_tune(tune_table[TUNE_TITLE]);
    flush_note_queue();
}

int run_music(int runs) {
    constexpr std::uint64_t KEY_MS = 2'000;
    hs::headless ref;
    reset_program();
    hs::install(&ref);
    ref.press_char(KEY_MS, ' ');
    play_title_until_key();
    hs::install(nullptr);
    const auto& nominal = ref.speaker_log();

    // The program clock is the changes' time stamps (their due times); the wall clock is
    // when the program made them. Both are held against the nominal times, counted from
    // the first change's due time.
    std::vector<double> clock_dev, end_wall, late;
    for (int r = 0; r < runs; ++r) {
        realtime_host h;
        reset_program();
        hs::install(&h);
        h.key_at_us = h.now_us() + KEY_MS * 1000;
        play_title_until_key();
        hs::install(nullptr);
        const std::size_t n = std::min(h.speaker_log.size(), nominal.size());
        if (n < 2) {
            std::printf("music: run %d made %zu changes\n", r, h.speaker_log.size());
            return 1;
        }
        const double t0 = double(h.speaker_log.front().stamp_us);
        double dev = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double want = double(nominal[i].at_us - nominal.front().at_us);
            dev = std::max(dev, std::abs(double(h.speaker_log[i].stamp_us) - t0 - want));
            late.push_back(double(h.speaker_log[i].wall_us) - double(h.speaker_log[i].stamp_us));
        }
        clock_dev.push_back(dev);
        end_wall.push_back(double(h.speaker_log[n - 1].wall_us) - t0 -
                           double(nominal[n - 1].at_us - nominal.front().at_us));
    }
    const auto c = spread(clock_dev);
    const auto e = spread(end_wall);
    const auto l = spread(late);
    const auto stalled =
        std::count_if(clock_dev.begin(), clock_dev.end(), [](double us) { return us > 0; });
    std::printf("music: %d runs of %.2f s of the title tune (%zu changes each)\n", runs,
                double(nominal.back().at_us - nominal.front().at_us) / 1e6, nominal.size());
    std::printf(
        "music: program clock against nominal: worst %.3f ms over all runs; %td of %d runs gave up "
        "a "
        "stall of the machine\n",
        c.max / 1e3, stalled, runs);
    std::printf(
        "music: the last change on the wall clock against nominal (drift and that change's own "
        "lateness): median %+.3f ms, worst %+.3f ms\n",
        e.median / 1e3, e.max / 1e3);
    std::printf(
        "music: changes made after their due time: median %.3f ms, 90th %.3f ms, worst %.3f ms\n",
        l.median / 1e3, l.p90 / 1e3, l.max / 1e3);
    return 0;
}

// ---- game ---------------------------------------------------------------------------

int run_game(int seconds) {
    realtime_host h;
    h.log_speaker = false;
    reset_program();
    hs::install(&h);
    h.stop_at_us = h.now_us() + std::uint64_t(seconds) * 1'000'000;
    g_account = delay_account{};
    g_account.on = true;
    g_account.report_every_us = seconds >= 120 ? 60'000'000 : 10'000'000;
    std::string a0 = "zarpel", a1 = "/V";
    char* args[] = {a0.data(), a1.data(), nullptr};
    const int status = program_main(2, args);
    g_account.on = false;
    hs::install(nullptr);
    if (status != 0) {
        std::printf("game: the program ended with status %d (is WORMSCRN.DAT here?)\n", status);
        return 1;
    }
    report_drift("game");
    const auto p = spread(h.lateness_us);
    std::printf(
        "game: %zu waits, error median %.3f ms, 90th %.3f ms, 99th %.3f ms, max %.3f ms; %d "
        "pictures\n",
        h.lateness_us.size(), p.median / 1e3, p.p90 / 1e3, p.p99 / 1e3, p.max / 1e3, h.presents);
    return 0;
}

// ---- tunes --------------------------------------------------------------------------

// One tune's changes on the headless machine, from the start of the music state.
std::vector<hs::speaker_change> nominal_tune(int index) {
    hs::headless ref;
    reset_program();
    hs::install(&ref);
    sound_on = 1;
    play_tune(tune_table[index]);
    if (note_queue_len > 0) flush_note_queue();
    nosound();
    hs::install(nullptr);
    return ref.speaker_log();
}

// Sounding stretches as sample ranges [on, off) from the change log: consecutive changes
// of the same kind (sound to sound, silence to silence) are one stretch.
struct stretch {
    std::int64_t on, off;
};

std::vector<stretch> nominal_stretches(const std::vector<hs::speaker_change>& log) {
    std::vector<stretch> out;
    bool sounding = false;
    const std::uint64_t t0 = log.empty() ? 0 : log.front().at_us;
    for (const auto& c : log) {
        const std::int64_t s = std::int64_t((c.at_us - t0) * RATE / 1'000'000);
        if (c.hz != 0 && !sounding) out.push_back({s, s});
        if (c.hz == 0 && sounding) out.back().off = s;
        sounding = c.hz != 0;
    }
    return out;
}

// Sounding stretches in the rendered samples: an edge sample carries half the level, so
// a quarter of it finds both ends; silence is a run of quiet samples longer than any
// half-cycle of the tunes' tones, shorter than their shortest rest.
std::vector<stretch> measured_stretches(const std::vector<float>& s, float level) {
    const float threshold = level / 4;
    constexpr std::size_t QUIET_RUN = 120;
    std::vector<stretch> found;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::fabs(s[i]) < threshold) ++i;
        if (i == s.size()) break;
        stretch b{std::int64_t(i), std::int64_t(i)};
        std::size_t quiet = 0;
        for (; i < s.size() && quiet < QUIET_RUN; ++i) {
            if (std::fabs(s[i]) >= threshold) {
                b.off = std::int64_t(i);
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        found.push_back(b);
    }
    return found;
}

struct tune_result {
    int edges = 0;
    int within = 0;
    std::uint64_t late_shifts = 0;
};

// Renders a change log through the synthesis as the desktop host runs it: the program
// makes each change a little after its stamp (lateness drawn from `late`), the audio
// callbacks come every 10 ms a little late (jitter drawn from `jitter`).
template <class Late, class Jitter>
tune_result render_tune(const std::vector<hs::speaker_change>& log, std::mt19937& rng, Late late,
                        Jitter jitter) {
    hs::speaker_synth::settings settings;
    hs::speaker_synth synth(settings);
    constexpr int CHUNK = 480;
    constexpr std::uint64_t START_US = 200'000;  // the program starts after the device
    struct arrival {
        std::uint64_t wall, stamp;
        std::uint32_t hz;
    };
    std::vector<arrival> arrivals;
    const std::uint64_t t0 = log.front().at_us;
    std::uint64_t previous = 0;
    for (const auto& c : log) {
        const std::uint64_t stamp = START_US + (c.at_us - t0);
        // The program makes its changes in order.
        const std::uint64_t wall = std::max(previous, stamp + late(rng));
        previous = wall;
        arrivals.push_back({wall, stamp, c.hz});
    }
    std::vector<float> out;
    std::size_t next = 0;
    for (std::uint64_t k = 0;; ++k) {
        const std::uint64_t at = k * 10'000 + jitter(rng);
        while (next < arrivals.size() && arrivals[next].wall <= at) {
            synth.change(arrivals[next].hz, arrivals[next].stamp);
            ++next;
        }
        out.resize(out.size() + CHUNK);
        synth.render(out.data() + out.size() - CHUNK, CHUNK, at);
        if (next == arrivals.size() && at > arrivals.back().wall + 300'000) break;
    }
    const auto want = nominal_stretches(log);
    const auto got = measured_stretches(out, float(settings.level));
    tune_result r;
    r.late_shifts = synth.get_stats().late_shifts;
    // Lengths of every tone and every rest between tones, each against its nominal count.
    for (std::size_t i = 0; i < want.size(); ++i) {
        const bool have = i < got.size();
        r.edges += 1;
        if (have && std::llabs((got[i].off - got[i].on) - (want[i].off - want[i].on)) <= 1)
            r.within += 1;
        if (i + 1 < want.size()) {
            r.edges += 1;
            if (i + 1 < got.size() &&
                std::llabs((got[i + 1].on - got[i].off) - (want[i + 1].on - want[i].off)) <= 1)
                r.within += 1;
        }
    }
    if (got.size() != want.size())
        std::printf("    %zu sounding stretches rendered, %zu nominal\n", got.size(), want.size());
    return r;
}

const char* const TUNE_NAMES[TUNE_COUNT] = {
    "title (final)", "title", "time up", "life lost", "upstairs",  "downstairs",
    "transporter",   "wall",  "food",    "mega food", "extra time"};

int run_tunes(unsigned seed) {
    std::mt19937 rng(seed);
    struct scenario {
        const char* name;
        std::uniform_int_distribution<std::uint64_t> late, jitter;
        double stall_share;  // changes made very late, as under a stalled machine
    };
    scenario scenarios[] = {
        {"exact clocks", std::uniform_int_distribution<std::uint64_t>(0, 0),
         std::uniform_int_distribution<std::uint64_t>(0, 0), 0},
        {"program up to 2 ms late, callbacks up to 3 ms late",
         std::uniform_int_distribution<std::uint64_t>(0, 2'000),
         std::uniform_int_distribution<std::uint64_t>(0, 3'000), 0},
        {"as before, and 1 % of changes 40 ms late",
         std::uniform_int_distribution<std::uint64_t>(0, 2'000),
         std::uniform_int_distribution<std::uint64_t>(0, 3'000), 0.01},
    };
    int status = 0;
    for (auto& sc : scenarios) {
        std::printf("tunes, %s:\n", sc.name);
        int edges = 0, within = 0;
        std::uint64_t shifts = 0;
        std::bernoulli_distribution stalled(sc.stall_share);
        for (int t = 0; t < TUNE_COUNT; ++t) {
            const auto log = nominal_tune(t);
            if (log.empty()) continue;
            const auto r = render_tune(
                log, rng, [&](std::mt19937& g) { return sc.late(g) + (stalled(g) ? 40'000u : 0u); },
                [&](std::mt19937& g) { return sc.jitter(g); });
            std::printf(
                "  %-14s %4d edges, %5.1f %% within one sample, %" PRIu64 " phrases moved later\n",
                TUNE_NAMES[t], r.edges, 100.0 * r.within / std::max(1, r.edges), r.late_shifts);
            edges += r.edges;
            within += r.within;
            shifts += r.late_shifts;
        }
        std::printf("  all tunes      %4d edges, %5.1f %% within one sample, %" PRIu64
                    " phrases moved later\n",
                    edges, 100.0 * within / std::max(1, edges), shifts);
        if (edges == 0) status = 1;
    }
    return status;
}

int run_tune_log(int index) {
    if (index < 0 || index >= TUNE_COUNT) return 2;
    for (const auto& c : nominal_tune(index)) std::printf("%" PRIu64 " %u\n", c.at_us, c.hz);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    const int n = argc > 2 ? std::atoi(argv[2]) : 0;
    try {
        if (what == "wake") return run_wake(n > 0 ? n : 1200);
        if (what == "music") return run_music(n > 0 ? n : 10);
        if (what == "game") return run_game(n > 0 ? n : 60);
        if (what == "tunes") return run_tunes(argc > 2 ? unsigned(n) : 1u);
        if (what == "tune-log") return run_tune_log(n);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "timing_bench: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: timing_bench wake|music|game|tunes|tune-log [N]\n");
    return 2;
}
