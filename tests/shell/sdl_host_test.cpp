// The desktop host's parts that need no window or audio device: the speaker synthesis, the
// key translation with its typematic repeat, the picture's placement and the options.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/hosts/sdl/display_layout.h"
#include "platform/hosts/sdl/keymap.h"
#include "platform/hosts/sdl/options.h"
#include "platform/hosts/sdl/speaker_device.h"
#include "platform/hosts/speaker/speaker_synth.h"

namespace zarpel::host {
namespace {

constexpr int RATE = 48'000;
constexpr int CHUNK = 480;  // 10 ms, as the host asks of the audio device

struct change_at {
    std::uint32_t hz;
    std::uint64_t at_us;
};

// Renders chunk after chunk; callback k starts at host time k * chunk_us (an audio clock
// that runs exactly with the host's unless chunk_us says otherwise).
std::vector<float> render(speaker_synth& synth, int chunks, std::uint64_t chunk_us = 10'000,
                          int first_chunk = 0) {
    std::vector<float> out(std::size_t(chunks) * CHUNK);
    for (int k = 0; k < chunks; ++k)
        synth.render(out.data() + std::size_t(k) * CHUNK, CHUNK,
                     std::uint64_t(first_chunk + k) * chunk_us);
    return out;
}

// A tone burst: from its on-edge to its off-edge, as sample indices. An edge sample sits
// at half the level, so the level's quarter finds both.
struct burst {
    std::size_t on;
    std::size_t off;
};

std::vector<burst> bursts(const std::vector<float>& s, float level = 0.25f) {
    const float threshold = level / 4;
    // Silence is recognised by a run of quiet samples longer than any half-cycle here.
    constexpr std::size_t QUIET_RUN = 120;
    std::vector<burst> found;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::fabs(s[i]) < threshold) ++i;
        if (i == s.size()) break;
        burst b{i, i};
        std::size_t quiet = 0;
        for (; i < s.size() && quiet < QUIET_RUN; ++i) {
            if (std::fabs(s[i]) >= threshold) {
                b.off = i;
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        found.push_back(b);
    }
    return found;
}

// Goertzel: the amplitude of one frequency in a stretch of samples.
double amplitude_at(const std::vector<float>& s, std::size_t from, std::size_t n, double hz) {
    const double w = 2 * std::numbers::pi * hz / RATE;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = s.at(from + i) + coeff * s1 - s2;
        s2 = s1;
        s1 = v;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - coeff * s1 * s2) * 2 / double(n);
}

struct timing_case {
    const char* name;
    std::vector<change_at> changes;
    std::vector<std::size_t> lengths;  // samples from each on-edge to its off-edge
    std::vector<std::size_t> gaps;     // samples from an off-edge to the next on-edge
};

void PrintTo(const timing_case& c, std::ostream* os) {
    *os << c.name;
}

class SpeakerTiming : public ::testing::TestWithParam<timing_case> {};

TEST_P(SpeakerTiming, EdgesLandOnTheSamplesOfTheirStamps) {
    const timing_case& c = GetParam();
    speaker_synth synth({});
    for (const auto& ch : c.changes) synth.change(ch.hz, ch.at_us);
    const auto out = render(synth, 40);
    const auto found = bursts(out);
    ASSERT_EQ(found.size(), c.lengths.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].off - found[i].on, c.lengths[i]) << "burst " << i;
        if (i > 0) {
            EXPECT_EQ(found[i].on - found[i - 1].off, c.gaps[i - 1]) << "gap before burst " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SpeakerTiming,
    ::testing::Values(
        // The movement click: 10 ms.
        timing_case{"click", {{440, 50'000}, {0, 60'000}}, {480}, {}},
        // Two 64th notes at tempo 120, each 27 ms with a 4 ms rest.
        timing_case{
            "sixty_fourths",
            {{440, 50'000}, {0, 77'000}, {494, 81'000}, {0, 108'000}, {523, 112'000}, {0, 139'000}},
            {1296, 1296, 1296},
            {192, 192}},
        // Legato: a change of pitch without a rest is one burst.
        timing_case{"legato", {{440, 50'000}, {660, 77'000}, {0, 104'000}}, {2592}, {}},
        // Stamps between whole milliseconds round to the nearest sample.
        timing_case{"sub_millisecond", {{440, 50'010}, {0, 60'031}}, {481}, {}},
        // Beyond the audible range the speaker is as good as silent.
        timing_case{"inaudible", {{30'000, 50'000}, {0, 60'000}}, {}, {}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SpeakerLatency, AChangeSoundsAFixedTimeAfterItsStamp) {
    speaker_synth synth({});
    render(synth, 10);  // the device has been running for 100 ms
    synth.change(440, 100'000);
    synth.change(0, 110'000);
    const auto out = render(synth, 10, 10'000, 10);
    const auto found = bursts(out);
    ASSERT_EQ(found.size(), 1u);
    // Sample 0 of this stretch is rendered at 100 ms.
    const double latency_ms = found[0].on * 1000.0 / RATE;
    EXPECT_GE(latency_ms, 20.0);
    EXPECT_LE(latency_ms, 30.0);
}

TEST(SpeakerLatency, ALateChangeDelaysThePhraseButKeepsItsNotes) {
    speaker_synth synth({});
    render(synth, 20);  // 200 ms rendered already
    // A phrase stamped long before the present: the program stalled.
    synth.change(440, 100'000);
    synth.change(0, 127'000);
    synth.change(494, 131'000);
    synth.change(0, 158'000);
    const auto out = render(synth, 10, 10'000, 20);
    const auto found = bursts(out);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].off - found[0].on, 1296u);
    EXPECT_EQ(found[1].on - found[0].off, 192u);
    EXPECT_EQ(found[1].off - found[1].on, 1296u);
    EXPECT_GE(synth.get_stats().late_shifts, 1u);
}

TEST(SpeakerLatency, StaysNearItsTargetWhenTheAudioClockDrifts) {
    // The device's clock runs 1 % slow against the host's: 10.1 ms of host time per 10 ms
    // of audio. Notes come every 250 ms for 12 s, with silence between them.
    speaker_synth synth({});
    constexpr std::uint64_t CHUNK_US = 10'100;
    const int chunks = 1'200;
    std::vector<float> out(std::size_t(chunks) * CHUNK);
    std::uint64_t next_note = 50'000;
    std::vector<std::uint64_t> stamps;
    for (int k = 0; k < chunks; ++k) {
        const std::uint64_t now = std::uint64_t(k) * CHUNK_US;
        while (next_note <= now) {
            synth.change(440, next_note);
            synth.change(0, next_note + 20'000);
            stamps.push_back(next_note);
            next_note += 250'000;
        }
        synth.render(out.data() + std::size_t(k) * CHUNK, CHUNK, now);
    }
    const auto found = bursts(out);
    ASSERT_GE(found.size(), 40u);
    // The last note: host time at which its first sample was rendered, minus its stamp.
    const std::size_t last = found.size() - 1;
    const std::size_t on = found[last].on;
    const double rendered_us = double(on / CHUNK) * CHUNK_US + double(on % CHUNK) * 1e6 / RATE;
    const double latency_ms = (rendered_us - double(stamps[last])) / 1000;
    EXPECT_GE(latency_ms, 15.0);
    EXPECT_LE(latency_ms, 35.0);
    for (const burst& b : found) EXPECT_EQ(b.off - b.on, 960u);
}

// The desktop's speaker as it runs: the program hands over each change some time after its
// stamp, the audio device asks for 10 ms every 10 ms, now and then late. Clicks of 10 ms
// every 40 ms for 3 s, at the desktop's latency, stamped where the latency ends each one
// just before a callback's end: the least room for a change to arrive in.
struct live_case {
    const char* name;
    std::uint64_t program_late_us;  // every change handed over this long after its stamp
    std::uint64_t jitter_us;        // callbacks up to this late, at random
    int late_callback;              // this callback (-1: none) comes late_callback_us late
    std::uint64_t late_callback_us;
    std::uint64_t stall_from_us;  // the program stands still from here for stall_us
    std::uint64_t stall_us;
    std::uint64_t min_underruns, max_underruns, stalls;
    double latency_p99_ms_max;  // on the device's clock; its least is the latency itself
    double host_latency_p99_ms_max;
};

void PrintTo(const live_case& c, std::ostream* os) {
    *os << c.name;
}

speaker_synth::stats run_live(const live_case& c) {
    speaker_synth::settings s;
    s.latency_us = speaker_device::LATENCY_US;
    speaker_synth synth(s);
    struct handed {
        std::uint64_t at_us, stamp_us;
        std::uint32_t hz;
    };
    std::vector<handed> changes;
    // Half a millisecond before a callback's end, once the latency is added.
    const std::uint64_t phase = (19'500 - speaker_device::LATENCY_US % 10'000) % 10'000;
    for (std::uint64_t t = 50'000 + phase; t < 3'000'000; t += 40'000) {
        for (const auto& [stamp, hz] : {std::pair{t, 440u}, std::pair{t + 10'000, 0u}}) {
            std::uint64_t at = stamp + c.program_late_us;
            if (c.stall_us > 0 && stamp >= c.stall_from_us && stamp < c.stall_from_us + c.stall_us)
                at = std::max(at, c.stall_from_us + c.stall_us);
            changes.push_back({at, stamp, hz});
        }
    }
    std::stable_sort(changes.begin(), changes.end(),
                     [](const handed& a, const handed& b) { return a.at_us < b.at_us; });
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::uint64_t> jitter(0, c.jitter_us);
    std::vector<float> out(CHUNK);
    std::size_t next = 0;
    std::uint64_t last = 0;
    for (int k = 0; k < 320; ++k) {
        std::uint64_t at = std::uint64_t(k) * 10'000 + jitter(rng);
        if (k == c.late_callback) at += c.late_callback_us;
        at = std::max(at, last + 100);  // a late callback's followers come as fast as they can
        last = at;
        for (; next < changes.size() && changes[next].at_us <= at; ++next)
            synth.change(changes[next].hz, changes[next].stamp_us);
        synth.render(out.data(), CHUNK, at);
    }
    return synth.get_stats();
}

class SpeakerLive : public ::testing::TestWithParam<live_case> {};

TEST_P(SpeakerLive, UnderrunsAndLatencyAreCounted) {
    const live_case& c = GetParam();
    const auto s = run_live(c);
    EXPECT_GE(s.underruns, c.min_underruns);
    EXPECT_LE(s.underruns, c.max_underruns);
    EXPECT_EQ(s.stalls, c.stalls);
    const double latency_ms = speaker_device::LATENCY_US / 1000.0;
    for (const auto& f : {s.latency, s.host_latency}) {
        EXPECT_EQ(f.count, 148u);  // every change of the 74 clicks
        EXPECT_GE(f.median_us / 1000.0, latency_ms - 0.1);
        EXPECT_GE(f.max_us, f.p99_us);
    }
    EXPECT_LE(s.latency.p99_us / 1000.0, c.latency_p99_ms_max);
    EXPECT_LE(s.host_latency.p99_us / 1000.0, c.host_latency_p99_ms_max);
    // The test's device keeps time with the host.
    EXPECT_NEAR(s.device_slower_ppm, 0, 1'000);
    // A late callback is kept with the time of the one before it and the gap.
    if (c.late_callback < 0) {
        EXPECT_EQ(s.dry_spells_kept, 0u);
    } else {
        ASSERT_EQ(s.dry_spells_kept, 1u);
        EXPECT_EQ(s.dry_spells[0].from_us, std::uint64_t(c.late_callback - 1) * 10'000);
        EXPECT_EQ(s.dry_spells[0].gap_us, 10'000 + c.late_callback_us);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, SpeakerLive,
    ::testing::Values(
        live_case{"on_time", 0, 0, -1, 0, 0, 0, 0, 0, 0, 15.1, 15.1},
        // A busy machine: the program 4 ms behind, callbacks up to 3 ms late. The latency
        // leaves room for both.
        live_case{"busy", 4'000, 3'000, -1, 0, 0, 0, 0, 0, 0, 15.1, 18.1},
        // The program 8 ms behind: changes miss their samples, the phrase moves later.
        live_case{"program_too_late", 8'000, 0, -1, 0, 0, 0, 1, 1'000, 0, 25.1, 25.1},
        // One callback 25 ms late: the device ran dry once, its followers catch up.
        live_case{"device_dry", 0, 0, 100, 25'000, 0, 0, 1, 1, 0, 15.1, 40.1},
        // The machine stood still for 80 ms: apart from the underruns, in both threads.
        live_case{"callback_stall", 0, 0, 100, 80'000, 0, 0, 0, 0, 1, 15.1, 95.1},
        live_case{"program_stall", 0, 0, -1, 0, 1'000'000, 80'000, 0, 0, 1, 100.0, 100.0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SpeakerWave, PitchChangesKeepThePhase) {
    // A restart of the wave at the change would leave a half-cycle shorter than either
    // pitch's; a continuous phase never does.
    speaker_synth synth({});
    synth.change(440, 50'000);
    synth.change(660, 77'000);
    synth.change(0, 104'000);
    const auto out = render(synth, 20);
    const auto found = bursts(out);
    ASSERT_EQ(found.size(), 1u);
    std::vector<std::size_t> crossings;
    for (std::size_t i = found[0].on + 1; i < found[0].off; ++i)
        if ((out[i - 1] < 0) != (out[i] < 0)) crossings.push_back(i);
    ASSERT_GT(crossings.size(), 20u);
    const double shortest = RATE / 660.0 / 2;
    const double longest = RATE / 440.0 / 2;
    for (std::size_t i = 1; i < crossings.size(); ++i) {
        const double half = double(crossings[i] - crossings[i - 1]);
        EXPECT_GE(half, std::floor(shortest) - 1) << "half-cycle " << i;
        EXPECT_LE(half, std::ceil(longest) + 1) << "half-cycle " << i;
    }
}

TEST(SpeakerWave, SoundsAboutTwelveDecibelsBelowFullScale) {
    speaker_synth synth({});
    synth.change(523, 0);
    const auto out = render(synth, 50);
    double sum = 0;
    const std::size_t from = 12'000;
    const std::size_t n = 4'800;
    for (std::size_t i = from; i < from + n; ++i) sum += double(out.at(i)) * out.at(i);
    const double dbfs = 10 * std::log10(sum / double(n));
    EXPECT_NEAR(dbfs, -12.0, 1.0);
}

TEST(SpeakerWave, EdgesAreBandLimited) {
    // A naive square at 3520 Hz folds its 11th harmonic back to 9280 Hz at about -21 dB
    // below the fundamental; a band-limited one keeps that far lower.
    speaker_synth synth({});
    synth.change(3520, 0);
    const auto out = render(synth, 60);
    const std::size_t from = 4'800;
    const std::size_t n = 24'000;
    const double fundamental = amplitude_at(out, from, n, 3520);
    const double alias = amplitude_at(out, from, n, 9280);
    EXPECT_LT(20 * std::log10(alias / fundamental), -35.0);
}

TEST(SpeakerWave, TheSmallSpeakerSoftensTheHighHarmonics) {
    auto fifth_harmonic_db = [](bool small) {
        speaker_synth::settings s;
        s.small_speaker = small;
        speaker_synth synth(s);
        synth.change(2000, 0);
        const auto out = render(synth, 60);
        return 20 * std::log10(amplitude_at(out, 4'800, 24'000, 10'000) /
                               amplitude_at(out, 4'800, 24'000, 2'000));
    };
    EXPECT_LT(fifth_harmonic_db(true), fifth_harmonic_db(false) - 10);
}

TEST(SpeakerWave, SilenceAfterANoteSettlesToZero) {
    speaker_synth synth({});
    synth.change(97, 50'000);  // a low tone, cut in the middle of a half-cycle
    synth.change(0, 57'000);
    const auto out = render(synth, 60);
    double tail = 0;
    for (std::size_t i = 12'000; i < out.size(); ++i)
        tail = std::max(tail, double(std::fabs(out[i])));
    EXPECT_LT(tail, 0.005);
}

// Keys.

SDL_Event key_down(SDL_Scancode sc, SDL_Keycode sym, Uint16 mod = KMOD_NONE, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

SDL_Event key_up(SDL_Scancode sc, SDL_Keycode sym) {
    SDL_Event e = key_down(sc, sym);
    e.type = SDL_KEYUP;
    return e;
}

SDL_Event text(const char* t) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, t, sizeof e.text.text);
    return e;
}

// Key events as "ascii:scan" for readable failures.
std::vector<std::string> codes(const std::vector<key_event>& keys) {
    std::vector<std::string> s;
    for (const auto& k : keys) s.push_back(std::to_string(k.ascii) + ":" + std::to_string(k.scan));
    return s;
}

struct key_case {
    const char* name;
    std::vector<SDL_Event> events;
    std::vector<std::string> expected;
};

void PrintTo(const key_case& c, std::ostream* os) {
    *os << c.name;
}

class KeyTranslation : public ::testing::TestWithParam<key_case> {};

TEST_P(KeyTranslation, GivesThePcKeyCodes) {
    desktop_keyboard kb;
    std::vector<key_event> out;
    for (const auto& e : GetParam().events) kb.handle(e, 0, out);
    EXPECT_THAT(codes(out), ::testing::ElementsAreArray(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTranslation,
    ::testing::Values(
        key_case{"cursor_keys",
                 {key_down(SDL_SCANCODE_UP, SDLK_UP), key_down(SDL_SCANCODE_LEFT, SDLK_LEFT),
                  key_down(SDL_SCANCODE_RIGHT, SDLK_RIGHT), key_down(SDL_SCANCODE_DOWN, SDLK_DOWN)},
                 {"0:72", "0:75", "0:77", "0:80"}},
        key_case{"editing_block",
                 {key_down(SDL_SCANCODE_HOME, SDLK_HOME), key_down(SDL_SCANCODE_END, SDLK_END),
                  key_down(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP),
                  key_down(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN),
                  key_down(SDL_SCANCODE_INSERT, SDLK_INSERT),
                  key_down(SDL_SCANCODE_DELETE, SDLK_DELETE)},
                 {"0:71", "0:79", "0:73", "0:81", "0:82", "0:83"}},
        key_case{"function_keys",
                 {key_down(SDL_SCANCODE_F1, SDLK_F1), key_down(SDL_SCANCODE_F10, SDLK_F10),
                  key_down(SDL_SCANCODE_F1, SDLK_F1, KMOD_LSHIFT)},
                 {"0:59", "0:68", "0:84"}},
        key_case{
            "control_characters",
            {key_down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), key_down(SDL_SCANCODE_RETURN, SDLK_RETURN),
             key_down(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER),
             key_down(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), key_down(SDL_SCANCODE_TAB, SDLK_TAB),
             key_down(SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL)},
            {"27:0", "13:0", "13:0", "8:0", "9:0", "3:0"}},
        key_case{"characters_from_text",
                 {key_down(SDL_SCANCODE_P, SDLK_p), text("p"),
                  key_down(SDL_SCANCODE_Q, SDLK_q, KMOD_LSHIFT), text("Q"),
                  key_down(SDL_SCANCODE_SPACE, SDLK_SPACE), text(" "),
                  key_down(SDL_SCANCODE_1, SDLK_1, KMOD_LSHIFT), text("!")},
                 {"112:0", "81:0", "32:0", "33:0"}},
        key_case{"system_repeat_ignored",
                 {key_down(SDL_SCANCODE_A, SDLK_a), text("a"),
                  key_down(SDL_SCANCODE_A, SDLK_a, KMOD_NONE, true), text("a"),
                  key_down(SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE, true)},
                 {"97:0"}},
        key_case{"text_without_a_key_press", {text("x")}, {}},
        key_case{"keypad_follows_num_lock",
                 {key_down(SDL_SCANCODE_KP_8, SDLK_KP_8),
                  key_down(SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM), text("8")},
                 {"0:72", "56:0"}},
        key_case{"host_keys_stay_with_the_host",
                 {key_down(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT),
                  key_down(SDL_SCANCODE_F11, SDLK_F11), key_down(SDL_SCANCODE_F12, SDLK_F12),
                  key_down(SDL_SCANCODE_F12, SDLK_F12, KMOD_LSHIFT)},
                 {}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(KeyTranslation, AltEnterAndF11ToggleFullscreen) {
    desktop_keyboard kb;
    std::vector<key_event> out;
    EXPECT_EQ(kb.handle(key_down(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_RALT), 0, out),
              desktop_keyboard::action::toggle_fullscreen);
    EXPECT_EQ(kb.handle(key_down(SDL_SCANCODE_F11, SDLK_F11), 0, out),
              desktop_keyboard::action::toggle_fullscreen);
    EXPECT_EQ(kb.handle(key_down(SDL_SCANCODE_RETURN, SDLK_RETURN), 0, out),
              desktop_keyboard::action::none);
}

TEST(KeyTranslation, F12TakesAScreenshot) {
    desktop_keyboard kb;
    std::vector<key_event> out;
    for (Uint16 mod : {Uint16{KMOD_NONE}, Uint16{KMOD_LSHIFT}, Uint16{KMOD_LCTRL}})
        EXPECT_EQ(kb.handle(key_down(SDL_SCANCODE_F12, SDLK_F12, mod), 0, out),
                  desktop_keyboard::action::screenshot);
    EXPECT_TRUE(out.empty());
}

TEST(Typematic, TheLastKeyPressedRepeatsLikeThePc) {
    desktop_keyboard kb;
    std::vector<key_event> out;
    kb.handle(key_down(SDL_SCANCODE_UP, SDLK_UP), 1'000'000, out);
    ASSERT_EQ(out.size(), 1u);
    kb.repeat(1'499'000, out);
    EXPECT_EQ(out.size(), 1u) << "no repeat before half a second";
    kb.repeat(1'500'000, out);
    EXPECT_EQ(out.size(), 2u);
    // Then about 10.9 a second: 11 more within the next second.
    for (std::uint64_t t = 1'500'000; t <= 2'500'000; t += 1'000) kb.repeat(t, out);
    EXPECT_EQ(out.size(), 2u + 10u);
    EXPECT_EQ(kb.next_repeat_us(), 1'500'000u + 11 * desktop_keyboard::REPEAT_PERIOD_US);

    // A second key takes over the repeat; releasing the first changes nothing.
    out.clear();
    kb.handle(key_down(SDL_SCANCODE_P, SDLK_p), 3'000'000, out);
    kb.handle(text("p"), 3'000'000, out);
    kb.handle(key_up(SDL_SCANCODE_UP, SDLK_UP), 3'100'000, out);
    kb.repeat(3'500'000, out);
    EXPECT_THAT(codes(out), ::testing::ElementsAre("112:0", "112:0"));

    kb.handle(key_up(SDL_SCANCODE_P, SDLK_p), 3'550'000, out);
    kb.repeat(9'000'000, out);
    EXPECT_EQ(out.size(), 2u);
    EXPECT_EQ(kb.next_repeat_us(), UINT64_MAX);
}

TEST(Typematic, AStalledWindowGivesNoBurstOfRepeats) {
    desktop_keyboard kb;
    std::vector<key_event> out;
    kb.handle(key_down(SDL_SCANCODE_RIGHT, SDLK_RIGHT), 0, out);
    kb.repeat(5'000'000, out);
    EXPECT_EQ(out.size(), 2u);
}

TEST(Typematic, LosingTheKeyboardStopsTheRepeat) {
    desktop_keyboard kb;
    std::vector<key_event> out;
    kb.handle(key_down(SDL_SCANCODE_RIGHT, SDLK_RIGHT), 0, out);
    kb.release_all();
    kb.repeat(2'000'000, out);
    EXPECT_EQ(out.size(), 1u);
}

// Picture placement.

struct layout_case {
    const char* name;
    int window_w, window_h, fb_w, fb_h;
    scaling mode;
    rect out;
    int prescale_x, prescale_y;
    bool smooth_x, smooth_y;
};

void PrintTo(const layout_case& c, std::ostream* os) {
    *os << c.name;
}

class PictureLayout : public ::testing::TestWithParam<layout_case> {};

TEST_P(PictureLayout, PlacesAndScalesThePicture) {
    const auto& c = GetParam();
    const layout l = compute_layout(c.window_w, c.window_h, c.fb_w, c.fb_h, c.mode);
    EXPECT_EQ(l.out, c.out);
    EXPECT_EQ(l.prescale_x, c.prescale_x);
    EXPECT_EQ(l.prescale_y, c.prescale_y);
    EXPECT_EQ(l.smooth_x, c.smooth_x);
    EXPECT_EQ(l.smooth_y, c.smooth_y);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Windows, PictureLayout,
    ::testing::Values(
        layout_case{"exact_4_3", 960, 720, 320, 200, scaling::aspect, {0, 0, 960, 720}, 3, 3, false, true},
        layout_case{"wide_window_pillarbox", 1280, 720, 320, 200, scaling::aspect, {160, 0, 960, 720}, 3, 3, false, true},
        layout_case{"tall_window_letterbox", 800, 900, 640, 200, scaling::aspect, {0, 150, 800, 600}, 1, 3, true, false},
        layout_case{"ega_at_4_3", 1280, 960, 640, 200, scaling::aspect, {0, 0, 1280, 960}, 2, 4, false, true},
        layout_case{"ega_at_1_5_across", 960, 720, 640, 200, scaling::aspect, {0, 0, 960, 720}, 1, 3, true, true},
        // Rows 1.2 window rows tall under whole columns: taken whole, not blended.
        layout_case{"vga_at_its_own_width", 320, 240, 320, 200, scaling::aspect, {0, 0, 320, 240}, 1, 1, false, false},
        layout_case{"stretch_whole_columns_rows_under_two", 640, 300, 320, 200, scaling::stretch, {0, 0, 640, 300}, 2, 1, false, false},
        layout_case{"stretch_fills", 1000, 500, 320, 200, scaling::stretch, {0, 0, 1000, 500}, 3, 2, true, true},
        layout_case{"pixel_whole_steps", 1000, 700, 320, 200, scaling::pixel, {20, 50, 960, 600}, 3, 3, false, false},
        layout_case{"pixel_ega_doubles_rows", 1300, 900, 640, 200, scaling::pixel, {10, 50, 1280, 800}, 2, 4, false, false},
        layout_case{"tiny_window", 200, 100, 320, 200, scaling::aspect, {33, 0, 133, 100}, 1, 1, true, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });
// clang-format on

TEST(WindowSize, SuitsTheScreenInWholeSteps) {
    struct {
        int usable_w, usable_h, w, h;
    } cases[] = {{1920, 1050, 960, 720},
                 {2560, 1400, 1280, 960},
                 {1024, 740, 640, 480},
                 {640, 400, 320, 240}};
    for (const auto& c : cases) {
        int w = 0, h = 0;
        comfortable_window(c.usable_w, c.usable_h, w, h);
        EXPECT_EQ(w, c.w) << c.usable_w << "x" << c.usable_h;
        EXPECT_EQ(h, c.h) << c.usable_w << "x" << c.usable_h;
    }
}

TEST(WindowSize, IsAWholeMultipleOfThePicturesWidthWhereTheScreenAllows) {
    struct {
        int usable_w, usable_h, fb_w, w, h;
    } cases[] = {
        {1920, 1080, 640, 1280, 960},  // up from 960 x 720
        {1920, 1050, 320, 960, 720},   // the 320-wide modes keep the comfortable size
        {1280, 1024, 640, 1280, 960},  {1024, 740, 640, 640, 480},  // already a multiple
        {1200, 900, 640, 640, 480},     // 1280 x 960 does not fit: down from 960 x 720
        {3840, 2100, 640, 2560, 1920},  // up from 2240 x 1680
        {600, 450, 640, 320, 240},      // no multiple fits: the comfortable size stands
    };
    for (const auto& c : cases) {
        int w = 0, h = 0;
        default_window(c.usable_w, c.usable_h, c.fb_w, w, h);
        EXPECT_EQ(w, c.w) << c.usable_w << "x" << c.usable_h << ", " << c.fb_w << " wide";
        EXPECT_EQ(h, c.h) << c.usable_w << "x" << c.usable_h << ", " << c.fb_w << " wide";
    }
}

// Options.

struct option_case {
    std::vector<std::string> args;
    std::vector<std::string> left;  // what the program sees after the name
    bool ok;
};

TEST(HostOptions, AreTakenOutAndLeaveTheSwitchesInOrder) {
    const option_case cases[] = {
        {{"/V", "--window=800x600", "/3"}, {"/V", "/3"}, true},
        {{"--mute", "--fullscreen"}, {}, true},
        {{"/c", "--display=pixel", "-x", "--volume=60", "/m"}, {"/c", "-x", "/m"}, true},
        {{"--window=800", "/V"}, {"/V"}, false},
        {{"--window=8192x8192"}, {}, true},
        {{"--window=8193x600"}, {}, false},
        {{"--volume=101"}, {}, false},
        {{"--display=wide"}, {}, false},
        {{"--fullscreen=yes"}, {}, false},
        {{"--colour"}, {}, false},
        {{"--terminal=sixels"}, {}, false},
        {{"--no-pause-away", "/E"}, {"/E"}, true},
        {{"--no-pause-away=1"}, {}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> storage = {"zarpel"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (auto& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(storage.size());
        sdl_options o;
        const std::string error = take_host_options(argc, argv.data(), o);
        EXPECT_EQ(error.empty(), c.ok) << c.args.front() << ": " << error;
        std::vector<std::string> left(argv.begin() + 1, argv.begin() + argc);
        EXPECT_EQ(left, c.left) << c.args.front();
        EXPECT_EQ(argv[static_cast<std::size_t>(argc)], nullptr);
    }
}

TEST(HostOptions, ReadTheirValues) {
    std::string a0 = "zarpel", a1 = "--window=1024x768", a2 = "--display=stretch",
                a3 = "--volume=60", a4 = "--small-speaker", a5 = "--fullscreen";
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), nullptr};
    int argc = 6;
    sdl_options o;
    ASSERT_EQ(take_host_options(argc, argv, o), "");
    EXPECT_EQ(o.window_w, 1024);
    EXPECT_EQ(o.window_h, 768);
    EXPECT_EQ(o.display, scaling::stretch);
    EXPECT_EQ(o.volume, 60);
    EXPECT_TRUE(o.small_speaker);
    EXPECT_TRUE(o.fullscreen);
    EXPECT_FALSE(o.mute);
    EXPECT_FALSE(o.terminal);
    EXPECT_TRUE(o.pause_away);
    std::string b1 = "--no-pause-away";
    char* argv2[] = {a0.data(), b1.data(), nullptr};
    argc = 2;
    ASSERT_EQ(take_host_options(argc, argv2, o), "");
    EXPECT_FALSE(o.pause_away);
}

TEST(HostOptions, TerminalTakesThePictureItIsToldOrAsks) {
    const std::pair<const char*, terminal_picture> cases[] = {
        {"--terminal", terminal_picture::ask},
        {"--terminal=blocks", terminal_picture::blocks},
        {"--terminal=sixel", terminal_picture::sixel},
        {"--terminal=kitty", terminal_picture::kitty},
    };
    for (auto [arg, want] : cases) {
        std::string a0 = "zarpel", a1 = arg;
        char* argv[] = {a0.data(), a1.data(), nullptr};
        int argc = 2;
        sdl_options o;
        ASSERT_EQ(take_host_options(argc, argv, o), "") << arg;
        EXPECT_TRUE(o.terminal) << arg;
        EXPECT_EQ(o.picture, want) << arg;
    }
}

}  // namespace
}  // namespace zarpel::host
