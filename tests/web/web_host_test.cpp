// The browser host on a page of our own: a virtual clock that the host's sleeps advance,
// key events that arrive at set times and end a sleep early, as the real page's do, and an
// audio node that runs the speaker synthesis on its own clock as the page's does.
#include "platform/hosts/web/web_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/hosts/speaker/speaker_synth.h"
#include "platform/hosts/web/local_scores.h"
#include "platform/kept/score_keeper.h"
#include "platform/kept/score_text.h"

namespace zarpel::host::web {
namespace {

class fake_page final : public page {
  public:
    double clock_ms = 1'000;  // the page has been up a second when the program starts
    std::vector<int> sleeps;
    struct timed_event {
        double at_ms;
        page_event e;
    };
    std::deque<timed_event> scheduled;
    std::deque<page_event> arrived;
    int shows = 0;
    std::vector<std::uint8_t> shown;
    std::string printed;

    bool audio_on = false;
    double audio_start_ms = 0;
    double device_delay_ms = 12;
    // The audio node: frame f is rendered at audio_start_ms + f / 48 and heard
    // device_delay_ms later, whatever the program is doing.
    std::unique_ptr<speaker_synth> synth;
    sound_settings started;
    int starts = 0;
    std::int64_t first_frame = 0;  // the frame of played[0]
    std::int64_t clock_frame = 0;
    double clock_heard_us = 0;
    std::vector<float> played;

    void key(double at_ms, const std::string& key, const std::string& code, bool down = true) {
        page_event e;
        e.type = down ? page_event::key_down : page_event::key_up;
        e.key = key;
        e.code = code;
        scheduled.push_back({at_ms, e});
    }

    double now_ms() override { return clock_ms; }
    void sleep_ms(int ms) override {
        sleeps.push_back(ms);
        const double until = clock_ms + ms;
        // An event ends the sleep when it comes, as the real page's wake-up does.
        if (!scheduled.empty() && scheduled.front().at_ms <= until) {
            clock_ms = std::max(clock_ms, scheduled.front().at_ms);
            arrived.push_back(scheduled.front().e);
            scheduled.pop_front();
            render();
            return;
        }
        clock_ms = until;
        render();
    }
    // The program keeps the page's thread; the audio thread goes on.
    void hold_up(double ms) {
        clock_ms += ms;
        render();
    }
    void render() {
        if (!synth) return;
        constexpr int QUANTUM = 128;
        const auto due = static_cast<std::int64_t>(std::floor((clock_ms - audio_start_ms) * 48));
        float block[QUANTUM];
        while (first_frame + static_cast<std::int64_t>(played.size()) + QUANTUM <= due) {
            const std::int64_t f = first_frame + static_cast<std::int64_t>(played.size());
            const double now_us =
                clock_heard_us + static_cast<double>(f - clock_frame) * 1e6 / 48'000;
            synth->render(block, QUANTUM, static_cast<std::uint64_t>(now_us));
            played.insert(played.end(), block, block + QUANTUM);
        }
    }
    bool next_event(page_event& out) override {
        if (arrived.empty()) return false;
        out = arrived.front();
        arrived.pop_front();
        return true;
    }
    void show(const frame& f) override {
        ++shows;
        shown.assign(f.pixels, f.pixels + f.width * f.height);
    }
    void print(std::string_view text) override { printed.append(text); }
    double calendar_ms() override { return 1.7e12 + clock_ms; }
    int utc_offset_s() override { return 3600; }
    bool audio(audio_clock& out) override {
        if (!audio_on) return false;
        out.rate = 48'000;
        out.frame_now = static_cast<std::int64_t>(std::floor((clock_ms - audio_start_ms) * 48));
        out.heard_ms = clock_ms + device_delay_ms;
        return true;
    }
    void start_speaker(const sound_settings& s) override {
        started = s;
        ++starts;
        speaker_synth::settings st;
        st.rate = 48'000;
        st.level = s.level;
        st.small_speaker = s.small_speaker;
        st.latency_us = s.latency_us;
        synth = std::make_unique<speaker_synth>(st);
        // The node renders from the quantum after the one the device is in.
        first_frame =
            (static_cast<std::int64_t>(std::floor((clock_ms - audio_start_ms) * 48)) / 128 + 1) *
            128;
        played.clear();
    }
    void speaker(std::uint32_t hz, std::uint64_t at_us, std::int64_t frame,
                 std::uint64_t heard_us) override {
        ASSERT_TRUE(synth) << "a change before the synthesis was started";
        clock_frame = frame;
        clock_heard_us = static_cast<double>(heard_us);
        synth->change(hz, at_us);
    }
    void stop_speaker() override {
        if (synth) synth->stop();
    }
    std::uint64_t late_samples() const { return synth ? synth->get_stats().late_shift_samples : 0; }
    // The page time at which played sample i is heard.
    double heard_ms(std::size_t i) const {
        return audio_start_ms +
               static_cast<double>(first_frame + static_cast<std::int64_t>(i)) / 48 +
               device_delay_ms;
    }
};

TEST(WebHost, WaitsYieldInWholeMillisecondsAndNeverEndEarly) {
    fake_page p;
    web_host h(p, {});
    EXPECT_EQ(h.now_us(), 0u);
    h.wait_until(27'000);
    EXPECT_GE(h.now_us(), 27'000u);
    EXPECT_LT(h.now_us(), 28'000u);
    // A deadline between two milliseconds is slept to the next one, in one go; without
    // sound the page is given back at least every 20 ms.
    p.sleeps.clear();
    h.wait_until(h.now_us() + 4'300);
    ASSERT_EQ(p.sleeps.size(), 1u);
    EXPECT_EQ(p.sleeps[0], 5);
    p.sleeps.clear();
    h.wait_until(h.now_us() + 100'000);
    EXPECT_EQ(p.sleeps.size(), 5u);
    for (int ms : p.sleeps) EXPECT_LE(ms, 20);
}

TEST(WebHost, AKeyEndsTheWaitItCameInAndReachesTheProgram) {
    fake_page p;
    web_host h(p, {});
    p.key(1'050, "ArrowUp", "ArrowUp");
    h.wait_until(500'000);
    EXPECT_EQ(h.now_us(), 50'000u);
    key_event k;
    ASSERT_TRUE(h.poll_key(k));
    EXPECT_EQ(k.ascii, 0);
    EXPECT_EQ(k.scan, 72);
    EXPECT_FALSE(h.poll_key(k));

    // A wait for a key ends at the key; keys already waiting end it at once, later waits
    // with a deadline do not end early for them.
    p.key(1'400, "q", "KeyQ");
    p.key(1'410, "q", "KeyQ", false);
    h.wait_until(UINT64_MAX);
    EXPECT_EQ(h.now_us(), 400'000u);
    h.wait_until(UINT64_MAX);
    EXPECT_EQ(h.now_us(), 400'000u);
    h.wait_until(600'000);
    EXPECT_GE(h.now_us(), 600'000u);
    ASSERT_TRUE(h.poll_key(k));
    EXPECT_EQ(k.ascii, 'q');
    // Released after 10 ms: no repeat came.
    EXPECT_FALSE(h.poll_key(k));
}

TEST(WebHost, AQuitFromThePageEndsTheNextWait) {
    fake_page p;
    web_host h(p, {});
    h.request_quit();
    EXPECT_THROW(h.wait_until(10'000), quit_requested);
}

TEST(WebHost, PicturesAreDrawnAtMostOnceARefreshAndTheLastOneAlways) {
    fake_page p;
    web_host h(p, {});
    std::vector<std::uint8_t> pixels(4, 1);
    const std::uint32_t palette[2] = {0, 0xFFFFFF};
    frame f{pixels.data(), 2, 2, palette, 2};
    h.present(f);
    EXPECT_EQ(p.shows, 1);
    for (std::uint8_t v = 2; v < 10; ++v) {
        pixels.assign(4, v);
        h.present(f);
    }
    EXPECT_EQ(p.shows, 1);
    // The wait draws the newest picture once its refresh has come, and wakes for it.
    h.wait_until(1'000'000);
    EXPECT_EQ(p.shows, 2);
    EXPECT_EQ(p.shown, std::vector<std::uint8_t>(4, 9));
    EXPECT_EQ(p.sleeps.front(), 17);
}

// Sounding and silent stretches of a played stream, in samples. A square wave passes
// through zero at its own edges, so silence is a run of at least 16 quiet samples.
std::vector<std::pair<bool, int>> stretches(const std::vector<float>& s) {
    constexpr int QUIET_RUN = 16;
    std::vector<std::pair<bool, int>> out;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t j = i;
        while (j < s.size() && std::fabs(s[j]) <= 0.05f) ++j;
        const int quiet = static_cast<int>(j - i);
        if (quiet >= QUIET_RUN || i == 0 || j == s.size()) {
            if (quiet > 0) out.emplace_back(false, quiet);
        } else if (!out.empty()) {
            out.back().second += quiet;
        }
        i = j;
        while (j < s.size() && std::fabs(s[j]) > 0.05f) ++j;
        if (j > i) {
            if (!out.empty() && out.back().first)
                out.back().second += static_cast<int>(j - i);
            else
                out.emplace_back(true, static_cast<int>(j - i));
        }
        i = j;
    }
    return out;
}

TEST(WebHost, TheSpeakerIsSynthesisedOnTheAudioClockExactToTheSample) {
    fake_page p;
    settings set;
    set.small_speaker = true;
    web_host h(p, set);
    h.speaker(440, 0);  // before the page has sound: dropped, and nothing breaks
    h.wait_until(5'000);
    EXPECT_EQ(p.starts, 0);

    p.audio_on = true;
    p.audio_start_ms = p.clock_ms - 2'000;  // the audio context has run for two seconds
    // A phrase as the program plays it: a 27 ms note and a 4 ms rest, three times, each
    // change stamped with its due time, the waits running late by a little.
    std::uint64_t due = h.now_us() + 10'000;
    const std::uint64_t first_stamp = due;
    h.wait_until(due);
    for (int i = 0; i < 3; ++i) {
        h.speaker(i == 1 ? 880 : 440, due);
        due += 27'000;
        h.wait_until(due + 300);
        h.speaker(0, due);
        due += 4'000;
        h.wait_until(due + 700);
    }
    h.wait_until(due + 200'000);
    ASSERT_EQ(p.starts, 1);
    EXPECT_TRUE(p.started.small_speaker);
    // The device's own delay on top of the host's latency.
    EXPECT_EQ(p.started.latency_us, web_host::AUDIO_LATENCY_US + 12'000);
    const auto parts = stretches(p.played);
    ASSERT_GE(parts.size(), 7u);
    EXPECT_FALSE(parts[0].first);
    // The first note is heard its latency after its stamp, to within a sample or two.
    const double stamp_ms = 1'000 + static_cast<double>(first_stamp) / 1000;
    const double expected_ms = stamp_ms + static_cast<double>(p.started.latency_us) / 1000;
    EXPECT_NEAR(p.heard_ms(static_cast<std::size_t>(parts[0].second)), expected_ms, 0.05);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(parts[1 + 2 * i].first);
        // Edges are band-limited: the level crosses the threshold within a sample or two.
        EXPECT_NEAR(parts[1 + 2 * i].second, 1296, 2);
        if (i < 2) {
            EXPECT_NEAR(parts[2 + 2 * i].second, 192, 2);
        }
    }
    EXPECT_EQ(p.late_samples(), 0u);
    h.finish();
}

TEST(WebHost, APageHeldUpLeavesTheToneSoundingAndALateChangeMovesLaterNotLost) {
    fake_page p;
    p.audio_on = true;
    p.audio_start_ms = 0;
    web_host h(p, {});
    h.wait_until(10'000);
    h.speaker(440, h.now_us());
    // The program held the page for a second in the middle of the note: the node kept
    // sounding it, then the change that ended it came long after its due time.
    const std::uint64_t off = h.now_us() + 20'000;
    p.hold_up(1'000);
    const std::size_t rendered_when_back = p.played.size();
    h.speaker(0, off);
    h.wait_until(h.now_us() + 300'000);
    const auto parts = stretches(p.played);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_TRUE(parts[1].first);
    // One tone without a gap through the held-up second, ended at the first sample rendered
    // after the late change came: moved later, not lost.
    EXPECT_GT(parts[1].second, 45'000);
    EXPECT_NEAR(parts[0].second + parts[1].second, static_cast<int>(rendered_when_back), 2);
    EXPECT_GT(p.late_samples(), 0u);
    EXPECT_FALSE(parts[2].first);
}

// finish() silences the node from its next block on, whatever was still to come.
TEST(WebHost, FinishSilencesTheNode) {
    fake_page p;
    p.audio_on = true;
    web_host h(p, {});
    h.wait_until(10'000);
    h.speaker(440, h.now_us());
    h.wait_until(h.now_us() + 100'000);
    h.finish();
    const std::size_t at = p.played.size();
    h.wait_until(h.now_us() + 100'000);
    ASSERT_GT(p.played.size(), at + 2'000);
    float loudest = 0;
    // The DC blocker lets the last edge die away within a few hundred samples.
    for (std::size_t i = at + 1'000; i < p.played.size(); ++i)
        loudest = std::max(loudest, std::fabs(p.played[i]));
    EXPECT_LT(loudest, 0.01f);
}

// The seam's hooks reach the keeper the page asked for, and nothing without one.
TEST(WebHost, KeptScoresGoThroughTheKeeperOnlyWhenThePageAskedForOne) {
    class one_item final : public local_storage {
      public:
        std::map<std::string, std::string> items;
        found get(const std::string& key, std::string& value, std::string&) override {
            if (items.count(key) == 0) return found::no;
            value = items[key];
            return found::yes;
        }
        bool set(const std::string& key, const std::string& value, std::string&) override {
            items[key] = value;
            return true;
        }
        bool remove(const std::string& key, std::string&) override {
            items.erase(key);
            return true;
        }
    } storage;
    storage.items[local_scores::KEY] = kept::format_scores({0, 0, 0, 0, 10, 20});
    const std::uint16_t entered[6] = {0, 0, 0, 10, 15, 20};

    fake_page p;
    {
        web_host without(p, {});
        std::uint16_t table[6] = {};
        EXPECT_FALSE(without.kept_scores(table));
        without.scores_changed(entered);
    }
    EXPECT_EQ(storage.items.at(local_scores::KEY), kept::format_scores({0, 0, 0, 0, 10, 20}));

    local_scores scores(storage);
    kept::score_keeper keeper(scores, [](const std::string& w) { ADD_FAILURE() << w; });
    settings s;
    s.scores = &keeper;
    web_host with(p, s);
    std::uint16_t table[6] = {};
    ASSERT_TRUE(with.kept_scores(table));
    EXPECT_EQ(table[4], 10);
    EXPECT_EQ(table[5], 20);
    with.scores_changed(entered);
    EXPECT_EQ(storage.items.at(local_scores::KEY), kept::format_scores({0, 0, 0, 10, 15, 20}));
}

}  // namespace
}  // namespace zarpel::host::web
