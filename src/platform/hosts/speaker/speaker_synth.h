// The PC speaker as audio samples: a band-limited square wave whose frequency changes land
// on the sample of their time stamp, a fixed latency behind the program. Knows nothing of
// any audio library: the desktop and terminal hosts feed it from the program's thread and pull
// samples from the audio thread; the browser host does both on its one thread. The changes
// travel through a ring made at construction: rendering neither allocates nor takes a lock,
// and a program that gets ahead of the sound waits for room instead of losing a change.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/hosts/speaker/spsc_ring.h"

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
        // Changes on their way to the audio thread, and changes placed but not yet sounded.
        // Music makes a few hundred a second; the audio thread takes them every 10 ms.
        std::size_t capacity = 4'096;
    };

    // Figures for measurements.
    struct stats {
        std::uint64_t changes = 0;
        std::uint64_t late_shifts = 0;  // phrases moved later because a change came late
        std::uint64_t late_shift_samples = 0;
        std::uint64_t reanchors = 0;   // clock re-alignments in silent gaps
        std::uint64_t full_waits = 0;  // changes that waited for room in the ring
        // Underruns: a change that reached the audio thread after its sample was rendered,
        // or a callback more than two buffers after the one before (the device ran dry).
        // Those more than STALL_US late are the machine's stalls, counted apart.
        std::uint64_t underruns = 0;
        std::uint64_t stalls = 0;
        struct latency_figures {
            std::uint64_t count = 0;
            std::uint32_t median_us = 0, p99_us = 0, max_us = 0;
        };
        // From a change's stamp to its sample on the device's clock, as the synthesis placed
        // it: the latency asked for, plus the phrases moved later.
        latency_figures latency;
        // From a change's stamp to the host time its sample was handed to the device. Grows
        // beside the other where the device's clock runs slower than the host's, until the
        // next re-alignment.
        latency_figures host_latency;
        // How much slower (+) or faster the device's clock ran than the host's.
        double device_slower_ppm = 0;
        // The first dry spells (or stalls) of the device: the host time of the callback
        // before the gap, and the gap. Set beside another program's, they tell the machine's
        // stalls from this process's.
        struct dry_spell {
            std::uint64_t from_us = 0;
            std::uint64_t gap_us = 0;
        };
        static constexpr std::size_t KEPT_DRY_SPELLS = 8;
        std::array<dry_spell, KEPT_DRY_SPELLS> dry_spells{};
        std::size_t dry_spells_kept = 0;
    };
    static constexpr std::uint64_t STALL_US = 50'000;

    explicit speaker_synth(const settings& s);

    // Program thread: the speaker plays hz (0: silent) from the stamp at_us on. When the
    // ring is full this waits until the audio thread has taken some, or until stop().
    void change(std::uint32_t hz, std::uint64_t at_us);

    // Audio thread: n samples, the first of which is being rendered at host time now_us.
    void render(float* out, int n, std::uint64_t now_us);

    // Any thread: silence from the next rendered sample on; changes after it are dropped.
    // For the end of the program, when its last notes no longer matter.
    void stop();

    stats get_stats() const;
    // Changes on their way to the audio thread.
    std::size_t pending() const { return incoming_.size(); }

  private:
    struct stamped_change {
        std::uint32_t hz = 0;
        std::uint64_t at_us = 0;
    };
    struct timed_change {
        std::int64_t sample = 0;
        std::uint32_t hz = 0;
        std::uint64_t at_us = NO_STAMP;
    };
    static constexpr std::uint64_t NO_STAMP = ~std::uint64_t{0};
    // Latencies in steps of 0.1 ms up to 200 ms; the last bin holds everything beyond. One
    // writing thread.
    class latency_histogram {
      public:
        void record(std::uint64_t us);
        stats::latency_figures figures() const;

      private:
        static constexpr std::uint32_t STEP_US = 100;
        static constexpr std::size_t BINS = 2'000;
        std::array<std::atomic<std::uint32_t>, BINS> bins_{};
        std::atomic<std::uint32_t> max_us_{0};
    };
    void place(std::uint32_t hz, std::uint64_t at_us);
    std::int64_t stamp_to_sample(std::uint64_t at_us) const;
    float filter(float x);
    bool settled() const;  // the filters at rest, below what a sample can tell
    void silence_now();

    static constexpr std::size_t CLOCK_WINDOW = 32;

    settings settings_;

    spsc_ring<stamped_change> incoming_;
    std::atomic<bool> stopped_{false};
    std::atomic<std::uint64_t> changes_{0};
    std::atomic<std::uint64_t> late_shifts_{0};
    std::atomic<std::uint64_t> late_shift_samples_{0};
    std::atomic<std::uint64_t> reanchors_{0};
    std::atomic<std::uint64_t> full_waits_{0};
    std::atomic<std::uint64_t> underruns_{0};
    std::atomic<std::uint64_t> stalls_{0};
    latency_histogram latency_;
    latency_histogram host_latency_;
    std::atomic<double> device_slower_ppm_{0};
    std::array<std::atomic<std::uint64_t>, stats::KEPT_DRY_SPELLS> dry_from_us_{};
    std::array<std::atomic<std::uint64_t>, stats::KEPT_DRY_SPELLS> dry_gap_us_{};
    std::atomic<std::size_t> dry_kept_{0};  // written after the entry it counts

    // Audio thread only. The timeline is a ring of fixed size: head_ is its oldest entry.
    std::vector<timed_change> timeline_;
    std::size_t timeline_head_ = 0;
    std::size_t timeline_count_ = 0;
    std::int64_t position_ = 0;  // index of the next sample to render
    // Host time at sample 0, as each of the last callbacks saw it.
    std::array<double, CLOCK_WINDOW> clock_window_{};
    std::size_t clock_seen_ = 0;
    double clock_offset_us_ = 0;  // the estimate drawn from them
    bool anchored_ = false;
    bool dry_ = false;  // the last callback came more than two buffers after the one before
    std::uint64_t last_callback_us_ = 0;
    std::uint64_t first_callback_us_ = 0;
    double first_offset_us_ = 0;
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
