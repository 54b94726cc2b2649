// The PC speaker as audio samples: a band-limited square wave whose frequency changes land
// on the sample of their time stamp, a fixed latency behind the program. Knows nothing of
// SDL; the desktop host feeds it from the program thread and pulls samples from the audio
// thread.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace zarpel::host {

class speaker_synth {
  public:
    struct settings {
        int rate = 48'000;
        // Peak level of the square wave, 1.0 = full scale; 0.25 is about -12 dBFS.
        double level = 0.25;
        // A two-pole low-pass near 4.5 kHz, for the sound of a small speaker cone.
        bool small_speaker = false;
        // Time from a change's stamp to the sample that carries it.
        std::uint64_t latency_us = 25'000;
    };

    // Figures for measurements.
    struct stats {
        std::uint64_t changes = 0;
        std::uint64_t late_shifts = 0;  // phrases moved later because a change came late
        std::uint64_t late_shift_samples = 0;
        std::uint64_t reanchors = 0;  // clock re-alignments in silent gaps
    };

    explicit speaker_synth(const settings& s);

    // Program thread: the speaker plays hz (0: silent) from the stamp at_us on.
    void change(std::uint32_t hz, std::uint64_t at_us);

    // Audio thread: n samples, the first of which is being rendered at host time now_us.
    void render(float* out, int n, std::uint64_t now_us);

    stats get_stats() const;
    std::uint64_t samples_rendered() const { return position_; }

  private:
    struct timed_change {
        std::int64_t sample;
        std::uint32_t hz;
    };
    void place(std::uint32_t hz, std::uint64_t at_us);
    std::int64_t stamp_to_sample(std::uint64_t at_us) const;
    float filter(float x);

    settings settings_;

    mutable std::mutex lock_;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> incoming_;  // guarded by lock_
    stats stats_;                                                    // guarded by lock_

    // Audio thread only.
    std::deque<timed_change> timeline_;
    std::int64_t position_ = 0;        // index of the next sample to render
    std::deque<double> clock_window_;  // host time at sample 0, as each callback saw it
    double clock_offset_us_ = 0;       // the estimate drawn from them
    bool anchored_ = false;
    std::uint64_t anchor_us_ = 0;
    std::int64_t anchor_sample_ = 0;
    double anchor_offset_us_ = 0;
    std::uint64_t last_stamp_us_ = 0;
    std::uint32_t last_placed_hz_ = 0;
    std::int64_t last_placed_sample_ = 0;

    std::uint32_t hz_ = 0;
    double phase_ = 0;
    double carry_ = 0;
    // Filters: two-pole low-pass (optional), then the DC blocker.
    double lp_b0_ = 0, lp_b1_ = 0, lp_b2_ = 0, lp_a1_ = 0, lp_a2_ = 0;
    double lp_x1_ = 0, lp_x2_ = 0, lp_y1_ = 0, lp_y2_ = 0;
    double dc_r_ = 0, dc_x1_ = 0, dc_y1_ = 0;
};

}  // namespace zarpel::host
