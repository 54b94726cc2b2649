// A headless machine with the music state at program start, and the speaker timeline of
// whatever a test plays: runs of one frequency (0: silence) with their length in ms.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "sound/sound.h"
#include "support/headless_session.h"

namespace zarpel::testing {

struct tone {
    std::uint32_t hz;
    std::uint64_t ms;
    bool operator==(const tone&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const tone& t) {
    return os << "{" << t.hz << " Hz, " << t.ms << " ms}";
}

// A note as the speaker should play it: its pitch for `on` ms, then `rest` ms of silence.
struct note {
    std::uint32_t hz;
    std::uint64_t on;
    std::uint64_t rest;
};

// Adds a run, joining it to the last one when the speaker state does not change.
inline void add_run(std::vector<tone>& runs, std::uint32_t hz, std::uint64_t ms) {
    if (ms == 0) return;
    if (!runs.empty() && runs.back().hz == hz) {
        runs.back().ms += ms;
    } else {
        runs.push_back({hz, ms});
    }
}

inline std::vector<tone> expected_runs(const std::vector<note>& notes) {
    std::vector<tone> runs;
    for (const note& n : notes) {
        add_run(runs, n.hz, n.on);
        add_run(runs, 0, n.rest);
    }
    return runs;
}

// The four queue words of each note: pitch and sounding time, then silence and rest.
inline std::vector<std::uint16_t> expected_words(const std::vector<note>& notes) {
    std::vector<std::uint16_t> words;
    for (const note& n : notes) {
        words.insert(words.end(),
                     {static_cast<std::uint16_t>(n.hz), static_cast<std::uint16_t>(n.on),
                      std::uint16_t{0}, static_cast<std::uint16_t>(n.rest)});
    }
    return words;
}

inline std::uint64_t total_ms(const std::vector<tone>& runs) {
    std::uint64_t sum = 0;
    for (const tone& t : runs) sum += t.ms;
    return sum;
}

class sound_test : public ::testing::Test {
  protected:
    headless_session session;

    void SetUp() override {
        reset_sound();
        sound_on = 1;
    }
    void TearDown() override { sound_on = 1; }

    std::vector<std::uint16_t> queue_words() const {
        return {note_queue, note_queue + note_queue_len};
    }

    // Runs `play` and returns the speaker's runs from its start until it returns. The
    // speaker must be silent when it returns.
    std::vector<tone> listen(const std::function<void()>& play) {
        auto& m = session.machine;
        const std::size_t first = m.speaker_log().size();
        const std::uint64_t start = m.now_us();
        play();
        const std::uint64_t end = m.now_us();
        const auto& log = m.speaker_log();
        std::vector<tone> runs;
        std::uint32_t hz = 0;
        std::uint64_t since = start;
        for (std::size_t i = first; i < log.size(); ++i) {
            EXPECT_EQ((log[i].at_us - start) % 1000, 0u) << "speaker change off the millisecond";
            add_run(runs, hz, (log[i].at_us - since) / 1000);
            hz = log[i].hz;
            since = log[i].at_us;
        }
        EXPECT_EQ(hz, 0u) << "the speaker is left sounding";
        add_run(runs, hz, (end - since) / 1000);
        return runs;
    }

    std::vector<tone> listen(const char* tune) {
        return listen([tune] { play_tune(tune); });
    }
};

}  // namespace zarpel::testing
